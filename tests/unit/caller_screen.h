// caller_screen.h - the caller's screen as a test reads it from the link's
// bytes: printing characters, BS, CR and LF, and on request ANSI's and
// AVATAR's cursor up (their other sequences are taken out).  Rows keep
// their blanks; line() and lines() leave out the trailing ones.
#ifndef CALLER_SCREEN_H
#define CALLER_SCREEN_H

#include <algorithm>
#include <string>
#include <vector>

struct CallerScreen {
    std::vector<std::string> rows{""};
    size_t row = 0, col = 0;

    explicit CallerScreen(const std::string &b, bool moves = false)
    {
        for (size_t i = 0; i < b.size(); i++) {
            char ch = b[i];
            if (moves && ch == 0x1B && i + 1 < b.size() && b[i + 1] == '[') {
                size_t j = i + 2;
                int n = 0;
                while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';'))
                    n = b[j] == ';' ? 0 : n * 10 + (b[j] - '0'), j++;
                if (j < b.size() && b[j] == 'A')
                    row -= std::min<size_t>(row, n ? n : 1);
                i = j;
            } else if (moves && ch == 0x16 && i + 1 < b.size()) {
                if (b[i + 1] == 0x03 && row > 0)
                    row--;
                i += b[i + 1] == 0x01 ? 2 : 1;
            } else if (ch == '\b') {
                col -= col > 0;
            } else if (ch == '\r') {
                col = 0;
            } else if (ch == '\n') {
                if (++row == rows.size())
                    rows.push_back("");
            } else {
                if (rows[row].size() <= col)
                    rows[row].resize(col + 1, ' ');
                rows[row][col++] = ch;
            }
        }
    }
    // A row without its trailing blanks ("" past the last).
    std::string line(size_t r) const
    {
        std::string s = r < rows.size() ? rows[r] : "";
        return s.erase(s.find_last_not_of(' ') + 1);
    }
    // Every row without its trailing blanks.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> all;
        for (size_t r = 0; r < rows.size(); r++)
            all.push_back(line(r));
        return all;
    }
};

#endif
