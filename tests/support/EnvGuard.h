#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrntest {

// Environment changes made for one test, undone in reverse order at its end so that a variable
// set twice gets its original value back and tests sharing the process do not see each other's.
class EnvGuard {
public:
    EnvGuard() = default;
    // One variable for the guard's lifetime; nullptr or nullopt means unset.
    EnvGuard(const char* name, const char* value) { Set(name, value); }
    EnvGuard(const char* name, const std::optional<std::string>& value) { Set(name, value); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    // A separate overload so that nullptr unsets instead of building a string from it.
    void Set(const char* name, const char* value) {
        Set(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    void Set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace vrntest
