// An environment variable set (or removed) for as long as the object lives;
// the value it had before comes back afterwards.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace penspool {

struct ScopedVariable {
    /// Sets `name` to `value`, or removes it when `value` is absent.
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name(std::move(name)) {
        if (const char* old = getenv(this->name.c_str()))
            saved = old;
        apply(value);
    }
    ~ScopedVariable() { apply(saved); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void apply(const std::optional<std::string>& value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

    std::string name;
    std::optional<std::string> saved;
};

}  // namespace penspool
