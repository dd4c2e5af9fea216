#pragma once

#include <cstdint>
#include <string>

namespace KLV {

// The accounts' default passwords, kept as password hashes in the registry values
// "AdminDefaultPasswordHash" and "GuestDefaultPasswordHash" under HKEY_LOCAL_MACHINE\SOFTWARE\KLV. An
// account that is reset (User::load) takes its default.
namespace DefaultPasswords {

// Run at start-up, as an installer would: a value that is missing gets the installation default
// (administrator "quenk", guest "tawny"), with a warning that the default password is in use. A value
// that is there is kept, whatever it holds.
void install();

// The hash of the account's default password (index 1 the administrator, else the guest). Empty, so
// that no password matches, when the value is missing, cannot be read or holds no password hash; the
// last two are logged with the registry file and the value's name.
std::wstring hash(int32_t index);

} // namespace DefaultPasswords

} // namespace KLV
