// The action log: the text of the log pane, held by the shell once, with its cap. A
// window's pane shows it: the log tells the window's view that it changed, and the view
// brings the pane up to it on the window's own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "app/front_end.h"

namespace velmor {

class ActionLog {
public:
    // The log holds at most this many characters before an append ...
    static constexpr std::size_t capacity = 0x100000;
    // ... and loses this many of its oldest when an append would pass the capacity.
    static constexpr std::size_t cutLength = 0x40000;

    // Where the text lies in the log's history: each character appended takes the next
    // position, counting from 0, and keeps it; the text holds positions [begin, end). A
    // cut or a clear moves begin, an append moves end.
    struct Extent {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        friend bool operator==(const Extent&, const Extent&) = default;
    };

    // Appends `text` up to its first NUL, then "\r\n" when `addLineEnd` is set, in one step:
    // no other thread's text comes between them. An empty text adds nothing, not even the
    // line end. When the text (without the line end) and the log together would pass the
    // capacity, the oldest cutLength characters go first, wherever the cut falls.
    // Callable from any thread.
    void append(std::u16string_view text, bool addLineEnd);

    // Empties the log ("Clear log").
    void clear();

    std::u16string text() const;
    Extent extent() const;

    // Runs `reader(text, extent)` under the log's lock, for a view catching up: it must be
    // short, and neither call the log nor wait for another thread.
    template <typename Reader> void read(Reader&& reader) const {
        const std::lock_guard lock(mutex);
        reader(std::u16string_view(contents), at);
    }

    // The view told of every change, after it, on the thread that made it; null for none.
    // Set before any thread writes to the log, and taken away after they have ended.
    void setView(LogView* shown) { view = shown; }

private:
    void changed() const;

    mutable std::mutex mutex; // guards the two members below
    std::u16string contents;
    Extent at;
    std::atomic<LogView*> view{nullptr};
};

} // namespace velmor
