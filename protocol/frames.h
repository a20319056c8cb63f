// The two frame formats on the serial line and the host's command frames.
//
// CrcFrame (every host command but one):
//   A5 5A | length: n + 6, 16 bits LE | command | n payload bytes | Crc16 of length..payload, LE |
//   AA
// SumFrame (the device's replies, and the host's CMD_SAVE_PARAMS):
//   A5 5A | L = total - 2 | command or reply type | L - 4 payload bytes | Sum8 of bytes 2..L-1 | AA
//
// The builders write a whole frame from position 0 of the given buffer and return its total
// length, or 0 when the frame would not fit (nothing is written then). They know no window,
// so a test, the simulated device or another front end can use them as they are.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t FRAME_START_1 = 0xA5;
constexpr uint8_t FRAME_START_2 = 0x5A;
constexpr uint8_t FRAME_TRAILER = 0xAA;

// Command codes (byte 4 of a CrcFrame, byte 3 of the SumFrame CMD_SAVE_PARAMS).
constexpr uint8_t CMD_DATA_BLOCK = 0x01;
constexpr uint8_t CMD_VERIFY = 0x02;
constexpr uint8_t CMD_SAVE_PARAMS = 0x86;
constexpr uint8_t CMD_READ_VERSION = 0x90;
constexpr uint8_t CMD_UPGRADE_VERSION = 0x92;
constexpr uint8_t CMD_RUN = 0xAA;
constexpr uint8_t CMD_CONNECT = 0xDD;

// Reply types (byte 3 of a device SumFrame).
constexpr uint8_t RPL_VERIFY = 0x02;
constexpr uint8_t RPL_VERSION = 0x90;
constexpr uint8_t RPL_CONNECT = 0xDD;
constexpr uint8_t RPL_BLOCK_ACK = 0xFA;

// Sizes.
constexpr size_t CRC_FRAME_OVERHEAD = 8; // start bytes, length, command, CRC, trailer
constexpr size_t SUM_FRAME_OVERHEAD = 6; // start bytes, length, type, checksum, trailer
constexpr size_t SHORT_COMMAND_FRAME_SIZE = 8;
constexpr size_t VERIFY_FRAME_SIZE = 12;
constexpr size_t SAVE_PARAMS_FRAME_SIZE = 6;
constexpr size_t DATA_BLOCK_OVERHEAD = 9;  // a CrcFrame whose payload starts with the block number
constexpr size_t MAX_SUM_FRAME_SIZE = 257; // L = 255

// Block numbers: block index + 0x20 for 1024-byte blocks, + 0x10 for 2048-byte blocks, so
// that block number x block size = offset in the image + 0x8000.
constexpr uint32_t BLOCK_BASE_ADDRESS = 0x8000;

// Each port's transmit buffer: every outgoing frame is built in it from position 0.
constexpr size_t TX_BUFFER_SIZE = 3072;
constexpr size_t MAX_BLOCK_DATA_SIZE = TX_BUFFER_SIZE - DATA_BLOCK_OVERHEAD; // 3063

// A CrcFrame with the given payload (payload_size may be 0).
size_t BuildCrcFrame(uint8_t *out, size_t capacity, uint8_t command, const uint8_t *payload,
                     size_t payload_size);
// A CrcFrame without payload: CMD_READ_VERSION, CMD_UPGRADE_VERSION, CMD_RUN, CMD_CONNECT.
size_t BuildShortCommandFrame(uint8_t *out, size_t capacity, uint8_t command);
// CMD_DATA_BLOCK's frame: the block number byte, then size data bytes.
size_t BuildDataBlockFrame(uint8_t *out, size_t capacity, uint8_t command, uint8_t block_number,
                           const uint8_t *data, size_t size);
// CMD_VERIFY carrying the image length, 32 bits LE.
size_t BuildVerifyFrame(uint8_t *out, size_t capacity, uint32_t image_length);
// A SumFrame with the given type and payload (at most 251 bytes, so that L fits a byte).
size_t BuildSumFrame(uint8_t *out, size_t capacity, uint8_t type, const uint8_t *payload,
                     size_t payload_size);
// CMD_SAVE_PARAMS: the host's one SumFrame.
size_t BuildSaveParamsFrame(uint8_t *out, size_t capacity);

// The block number byte of a block, kept to 8 bits as the frame carries it.
uint8_t BlockNumberFor(uint32_t block_index, uint32_t block_size);
