/*
 * Keeps the log text and its Extent in step under one mutex, and tells the view only after
 * releasing that mutex.
 */
#include "app/action_log.h"

#include <algorithm>

namespace velmor {

void ActionLog::append(std::u16string_view text, bool addLineEnd) {
    text = text.substr(0, text.find(u'\0'));
    if (text.empty()) {
        return;
    }
    {
        const std::lock_guard lock(mutex);
        // The line end is left out of this check. For example, 0xFFFF0 characters held plus 32 new
        // ones pass 0x100000, so the oldest 0x40000 go and begin rises by 0x40000.
        if (text.size() + contents.size() > capacity) {
            const std::size_t cut = std::min(cutLength, contents.size());
            contents.erase(0, cut);
            at.begin += cut;
        }
        const std::size_t before = contents.size();
        contents.append(text);
        if (addLineEnd) {
            contents.append(u"\r\n");
        }
        // end grows by everything added, the line end included.
        at.end += contents.size() - before;
    }
    changed();
}

void ActionLog::clear() {
    {
        const std::lock_guard lock(mutex);
        contents.clear();
        // Positions are never reused: begin catches up to end, and end stays where it was.
        at.begin = at.end;
    }
    changed();
}

std::u16string ActionLog::text() const {
    const std::lock_guard lock(mutex);
    return contents;
}

ActionLog::Extent ActionLog::extent() const {
    const std::lock_guard lock(mutex);
    return at;
}

void ActionLog::changed() const {
    if (LogView* shown = view.load()) {
        shown->logChanged();
    }
}

} // namespace velmor
