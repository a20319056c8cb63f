// The station in Prometheus' text format, under Prometheus' own conventions: counters end in
// _total, times are _seconds, a slot is a `slot` label and a result the record's own key
// (upgraded, wrong-model, ...). Label values are escaped, and made UTF-8 (each piece that is
// none replaced by U+FFFD): a slot's name and a file's are outside input, and one bad byte
// would make a scraper refuse the whole page.
#pragma once

#include "tools/flash/station/page/page_state.h"

#include <string>

std::string MetricsText(const PageSnapshot &state);

// A label's value as the text format takes it: valid UTF-8, \\, \" and \n escaped.
std::string LabelValue(const std::string &text);
