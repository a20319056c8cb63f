// Converts a file dialog filter of the form "text|pattern|text|pattern||" into Qt's
// "text (patterns);;text (patterns)".
#pragma once

#include <QString>

QString AfxQtFileFilter(const char *filter);
