#pragma once

#include "pipeline/tovu_file.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

// A worker's bytes of one part, starting at an address aligned for direct writes.
class CPartBuffer {
public:
    static constexpr std::size_t kAlignment = CTovuFile::kDirectAlignment;

    explicit CPartBuffer(std::size_t size) { Reserve(size); }

    char* Data() { return m_data.get(); }
    std::size_t Size() const { return m_size; }
    // Makes room for at least `size` bytes; what the buffer held is not kept.
    void Reserve(std::size_t size) {
        if (size <= m_size && m_data != nullptr) {
            return;
        }
        const std::size_t rounded = (size / kAlignment + 1) * kAlignment;
        m_data.reset(static_cast<char*>(std::aligned_alloc(kAlignment, rounded)));
        if (m_data == nullptr) {
            m_size = 0;
            throw std::bad_alloc();
        }
        m_size = size;
    }

private:
    struct Free {
        void operator()(char* data) const { std::free(data); }
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_size = 0;
};
