#pragma once
// A text with its own (non-recursive) mutex, shared between threads.

#include <mutex>
#include <string>

class GuardedString
{
public:
    GuardedString();
    GuardedString(const std::string& initial);
    GuardedString(const char* initial);
    GuardedString(const GuardedString&) = delete;
    GuardedString& operator=(const GuardedString&) = delete;

    // A copy of the value, taken while the mutex is held.
    std::string get() const;
    // Replaces the value while the mutex is held.
    void set(const std::string& value);

private:
    // The one routine both operations go through: "get" returns a copy of the value, "set" assigns
    // value and returns "", any other name changes nothing and returns "".
    std::string access(const char* operation, const std::string& value) const;

    mutable std::string value_;
    mutable std::mutex mutex_;
};
