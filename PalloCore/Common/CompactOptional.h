#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// An optional value held behind one pointer: eight bytes where std::optional<T> keeps a whole T
// beside its flag. For members that are nearly always absent, in values kept by the hundred
// thousand (a timeline entry's calendar fields). Reads as std::optional does; a copy copies the
// value (cheap for Qt's implicitly shared types); compared by value.
template <typename T> class CompactOptional {
public:
    CompactOptional() = default;
    CompactOptional(std::nullopt_t) {} // NOLINT(google-explicit-constructor)
    // From a T, or from what makes one (a text from a string literal), as std::optional takes it.
    template <typename U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, CompactOptional> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && std::is_constructible_v<T, U &&>)
    CompactOptional(U &&value) // NOLINT(google-explicit-constructor)
        : m_value(std::make_unique<T>(std::forward<U>(value)))
    {
    }
    CompactOptional(const std::optional<T> &value)          // NOLINT(google-explicit-constructor)
        : m_value(value ? std::make_unique<T>(*value) : nullptr)
    {
    }
    CompactOptional(const CompactOptional &other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
    {
    }
    CompactOptional(CompactOptional &&) noexcept = default;
    CompactOptional &operator=(const CompactOptional &other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    CompactOptional &operator=(CompactOptional &&) noexcept = default;
    ~CompactOptional() = default;

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    T *operator->() { return m_value.get(); }
    const T &value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    T value_or(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    void reset() { m_value.reset(); }
    operator std::optional<T>() const // NOLINT(google-explicit-constructor)
    {
        return m_value ? std::optional<T>(*m_value) : std::nullopt;
    }

    friend bool operator==(const CompactOptional &a, const CompactOptional &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const CompactOptional &a, const std::optional<T> &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const CompactOptional &a, std::nullopt_t) { return !a.has_value(); }

private:
    std::unique_ptr<T> m_value;
};
