// A journal line read back into its record, quickly: a year's journal holds millions of lines,
// and a general JSON parser building a document for each takes most of a `log`'s time. Lines
// as this tool writes them (one flat object of texts, numbers and nulls) are read directly;
// anything else goes to the general parser, so the verdict is always FromJson's.
#pragma once

#include "records/attempt_record.h"

#include <string_view>

// The record of one line (without its newline); false when it holds none, *record untouched.
bool RecordFromLine(std::string_view line, AttemptRecord *record);
