/*
 * Looks up rows of the model table by position, name or code, with a fixed answer when nothing
 * fits.
 */
#include "operations/device_models.h"

#include <strings.h>

uint16_t BlockSizeForModelRow(int row) {
    return row >= 0 && row < DEVICE_MODEL_COUNT ? DEVICE_MODELS[row].block_size
                                                : DEFAULT_BLOCK_SIZE;
}

int ModelRowByName(const char *name) {
    for (int row = 0; row < DEVICE_MODEL_COUNT; ++row)
        if (strcasecmp(DEVICE_MODELS[row].name, name) == 0)
            return row;
    return -1;
}

const DeviceModel *ModelByCode(uint8_t code) {
    // Rows without a code of their own hold 0 too, so a search for it would return the first of
    // them, QZ-Tern.
    if (code == MODEL_CODE_UNREAD)
        return nullptr;
    for (const DeviceModel &model : DEVICE_MODELS)
        if (model.code == code)
            return &model;
    return nullptr;
}
