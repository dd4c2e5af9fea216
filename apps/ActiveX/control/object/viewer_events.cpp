/*
 * Fires the control's events to its connected sinks only after checking them against the signature
 * table. findEventSignature finds an event's entry by dispatch id, and fireEvent checks the id,
 * the argument count and each argument's type against that entry. Only a call that passes every
 * check reaches the connection point's fire.
 */
#include "apps/ActiveX/control/object/viewer_events.h"

namespace pavexa {

using namespace platform::com;

// A linear scan of the fixed table of 21 signatures; the first entry whose id matches is returned.
const EventSignature* findEventSignature(DISPID id)
{
    for (const EventSignature& signature : kViewerEventSignatures) {
        if (signature.id == id) {
            return &signature;
        }
    }
    return nullptr;
}

namespace {

// A VT_VARIANT parameter takes any argument, and a VT_BOOL parameter also takes a VT_I2. Every
// other parameter needs exactly its own type.
bool fits(VARTYPE parameter, const VARIANT& argument)
{
    if (parameter == VT_VARIANT) {
        return true;
    }
    if (parameter == VT_BOOL) {
        return argument.vt == VT_BOOL || argument.vt == VT_I2;
    }
    return argument.vt == parameter;
}

} // namespace

HRESULT ViewerEvents::fireEvent(ViewerEvent id, std::initializer_list<const VARIANT*> arguments)
{
    const EventSignature* signature = findEventSignature(id);
    if (signature == nullptr || arguments.size() != signature->parameterCount) {
        return E_INVALIDARG;
    }
    size_t index = 0;
    for (const VARIANT* argument : arguments) {
        if (argument == nullptr) {
            return E_INVALIDARG;
        }
        // This check comes before the type check, so a VT_ERROR argument gives E_OUTOFMEMORY
        // rather than E_INVALIDARG.
        if (argument->vt == VT_ERROR) {
            return E_OUTOFMEMORY;
        }
        // The counts already match, so index pairs the n-th argument with the n-th parameter and
        // stays below parameterCount.
        if (!fits(signature->parameters[index++], *argument)) {
            return E_INVALIDARG;
        }
    }
    return fire(id, std::span<const VARIANT* const>(arguments.begin(), arguments.size()));
}

} // namespace pavexa
