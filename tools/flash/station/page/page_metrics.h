// The station in Prometheus' text format, under Prometheus' own conventions: counters end in
// _total, times are _seconds, a slot is a `slot` label and a result the record's own key
// (upgraded, wrong-model, ...). Label values are escaped: a slot's name is outside input.
#pragma once

#include "tools/flash/station/page/page_state.h"

#include <string>

std::string MetricsText(const PageSnapshot &state);

// A label's value as the text format takes it: \\, \" and \n escaped.
std::string LabelValue(const std::string &text);
