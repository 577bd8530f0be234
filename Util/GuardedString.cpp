/*
 * Keeps one string behind a mutex. Both get and set pass an operation name to access, which
 * compares that name under the lock and then copies the value or assigns to it.
 */
#include "Util/GuardedString.h"

#include <cstring>

GuardedString::GuardedString() = default;

GuardedString::GuardedString(const std::string& initial) : value_(initial) {}

// A null pointer gives an empty value rather than building a string from null.
GuardedString::GuardedString(const char* initial) : value_(initial ? initial : "") {}

std::string GuardedString::get() const
{
    return access("get", std::string());
}

void GuardedString::set(const std::string& value)
{
    access("set", value);
}

std::string GuardedString::access(const char* operation, const std::string& value) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::strcmp(operation, "get") == 0)
        return value_;  // the copy is made before the lock is released
    if (std::strcmp(operation, "set") == 0)
        value_ = value;
    return std::string();
}
