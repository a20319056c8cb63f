// The texts the front ends show for what a session reports, in one place: the window puts
// them on its status line for the ticks given, the command line takes them as a port's
// reason. Every text is UTF-8.
#pragma once

#include "operations/session_listener.h"

#include <cstdint>
#include <string>

// Ticks of the status countdown (100 ms) that keep a text until the next one.
constexpr int32_t STATUS_KEEP = 9999;

struct StatusText {
    std::string text;
    int32_t ticks = STATUS_KEEP; // how long the window shows it
};

StatusText BlockAcknowledgedText(int32_t done, int32_t count);
// Every ending: the success, and each failure kept until the user's next action.
StatusText OutcomeText(const UpgradeReport &report);
StatusText StartRefusedText(StartRefusal why);
// "QZ-Kite,Version Number:1.05", or that the device could not read its model.
StatusText VersionText(uint8_t model_code, uint8_t version_byte);
StatusText DeviceCrcText(uint16_t device_crc, uint16_t image_crc, bool matches);
StatusText ConnectedText();
// The port's device went (unplugged, powered off, its line hung up); `run_cut_short` when it
// took an unfinished run with it.
StatusText PortLostText(bool run_cut_short);
// A model code's name without its "QZ-": "Kite"; "Unknow" for a code no model has.
std::string ModelShortName(uint8_t model_code);
