/*
 * Creates the control's service requests and the listener that passes finished ones to the control
 * host. A new request without a host is deleted, so the caller sees null just as when memory runs
 * out. Done and failed requests both go through handOver. It queues the uid, status and response
 * text when the request is the control's type and the host has a window. Then it releases any
 * non-null request.
 */
#include "apps/ActiveX/control/streaming/client_requests.h"

#include "apps/ActiveX/control/streaming/media_client.h"

#include <memory>
#include <new>
#include <string>

MediaClientSrvcReq* MediaClientSrvcReq::create(int32_t uid)
{
    auto* request = new (std::nothrow) MediaClientSrvcReq(uid, false);
    // A request whose getHost() is null is deleted here rather than returned.
    if (request != nullptr && request->getHost() == nullptr) {
        delete request;
        return nullptr;
    }
    return request;
}

MCReqSrvcTaskMA* MCReqSrvcTaskMA::create(int32_t id, MediaClient* client)
{
    return client != nullptr ? new (std::nothrow) MCReqSrvcTaskMA(id, *client) : nullptr;
}

bool MCReqSrvcTaskMA::onRequestStart(ServiceRequest* request)
{
    return dynamic_cast<MediaClientSrvcReq*>(request) != nullptr;
}

bool MCReqSrvcTaskMA::onRequestDone(ServiceRequest* request, int32_t status, const unsigned char*, int32_t)
{
    return handOver(request, status);
}

bool MCReqSrvcTaskMA::onRequestFailed(ServiceRequest* request, int32_t status)
{
    return handOver(request, status);
}

bool MCReqSrvcTaskMA::handOver(ServiceRequest* request, int32_t status)
{
    // The listener owns the request from here on, whatever its type.
    const bool ours = dynamic_cast<MediaClientSrvcReq*>(request) != nullptr;
    ControlHost* host = client_.controlHost();
    if (ours && host != nullptr && host->hasWindow()) {
        // The response is read as a C string, and a null response gives empty text. The data and
        // length that onRequestDone receives are not used.
        const auto* answer = reinterpret_cast<const char*>(request->getResponse());
        host->queueFinishedRequest(std::make_unique<FinishedRequest>(FinishedRequest{
            request->getUid(), status, answer != nullptr ? std::string(answer) : std::string()}));
    }
    if (request != nullptr)
        request->release();
    // True for the control's requests even when no host or window let it be queued.
    return ours;
}
