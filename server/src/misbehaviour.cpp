/*
 * Keeps one fault per path in a map guarded by one mutex, so set, clear, reset and find may be
 * called from different threads; parseFaultMode turns a lower-case mode name into its FaultMode.
 */
#include "misbehaviour.h"

namespace tarnwell::server {

std::optional<FaultMode> parseFaultMode(const std::string &name)
{
    static const std::map<std::string, FaultMode> kModes = {
        {"delay", FaultMode::Delay}, {"truncate", FaultMode::Truncate},   {"malformed", FaultMode::Malformed},
        {"crlf", FaultMode::Crlf},   {"status500", FaultMode::Status500}, {"oversize", FaultMode::Oversize},
        {"body", FaultMode::Body}};
    const auto it = kModes.find(name);
    if (it == kModes.end())
        return std::nullopt;
    return it->second;
}

void Misbehaviour::set(const std::string &path, Fault fault)
{
    std::lock_guard lock(mutex_);
    // A second fault set on the same path replaces the first.
    faults_[path] = std::move(fault);
}

void Misbehaviour::clear(const std::string &path)
{
    std::lock_guard lock(mutex_);
    faults_.erase(path);
}

void Misbehaviour::reset()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> Misbehaviour::find(const std::string &path) const
{
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(path);
    if (it == faults_.end())
        return std::nullopt;
    // Returns a copy, so the caller keeps the fault after the lock is released.
    return it->second;
}

} // namespace tarnwell::server
