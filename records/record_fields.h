// The record's text fields by their JSON names, in the order a line shows them: one table for
// every reader and writer of the record's JSON.
#pragma once

#include "records/attempt_record.h"

#include <cstddef>
#include <string>

struct TextField {
    const char *name;
    std::string AttemptRecord::*member;
};

extern const TextField kTextFields[];
extern const size_t kTextFieldCount;
