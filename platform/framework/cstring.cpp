/*
 * Searches by byte offset and turns npos into -1 for a miss.
 */
#include "platform/framework/afx.h"

int CString::Find(const char *sub) const {
    const size_t at = find(sub ? sub : "");
    return at == npos ? -1 : static_cast<int>(at);
}
