// The devices this tool upgrades: one row a model, in the order of the window's model list.
// The row is the one place that ties a model's name to the code its boot loader names itself
// by (RPL_VERSION) and to the block size it takes, so no list can drift from another.
#pragma once

#include <cstdint>

struct DeviceModel {
    const char *name;    // as the model list shows it
    uint8_t code;        // in RPL_VERSION; 0 when the model has none of its own
    uint16_t block_size; // 1024 or 2048
};

inline constexpr DeviceModel DEVICE_MODELS[] = {
    {"QZ-Tern", 0, 1024},   {"QZ-Wren", 30, 1024},   {"QZ-Robin", 31, 1024},
    {"QZ-Heron", 41, 1024}, {"QZ-Egret", 0, 2048},   {"QZ-Finch", 43, 1024},
    {"QZ-Plover", 0, 2048}, {"QZ-Lark", 0, 1024},    {"QZ-Kite", 40, 1024},
    {"QZ-Otter", 51, 1024}, {"QZ-Otter2", 42, 2048}, {"QZ-Crane", 0, 1024},
    {"QZ-Ibis", 49, 1024},  {"QZ-Bridge", 2, 1024},
};
inline constexpr int DEVICE_MODEL_COUNT = sizeof DEVICE_MODELS / sizeof DEVICE_MODELS[0];

constexpr uint16_t DEFAULT_BLOCK_SIZE = 1024;
// The code of a device that could not read its own model.
constexpr uint8_t MODEL_CODE_UNREAD = 0;

// The block size of a model list row; DEFAULT_BLOCK_SIZE for no row or one outside the list.
uint16_t BlockSizeForModelRow(int row);
// The row whose name matches, in any case; -1 when none does.
int ModelRowByName(const char *name);
// The model a device names itself by; nullptr for a code no model has.
const DeviceModel *ModelByCode(uint8_t code);
