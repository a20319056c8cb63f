// `qz-flash list`: the catalogue of ports for people, or as JSON Lines.
#pragma once

#include "tools/flash/ports/port_catalogue.h"

#include <cstdio>

void PrintPortList(std::FILE *out, const PortCatalogue &catalogue);
void PrintPortListJson(std::FILE *out, const PortCatalogue &catalogue);
