// Files of the forwarder that survive a kill or a power cut: written, on the disk, and only
// then under their names.
#pragma once

#include <string>

// `path` and the system's reason for the last call that failed (errno).
std::string SystemReason(const std::string &path);

// A name just made, renamed or removed reaches the disk with its folder's entry.
void SyncFolderOf(const std::string &path);

// Writes all of `bytes` to the descriptor and waits until they are on the disk; false and
// errno when not.
bool WriteDurably(int fd, const std::string &bytes);

// Replaces `path` by a file holding `text`: a temporary file beside it, on the disk, renamed
// over the old one, so a reader finds the old text or the new, never a part. "" or why not.
std::string ReplaceWhole(const std::string &path, const std::string &text);
