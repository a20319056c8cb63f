// Coverage-guided fuzzing of the receive path: whatever bytes the line brings, in whatever
// chunks the port hands them over, the parser stays inside its buffer (the sanitizers watch
// its every access) and the window acts on exactly the replies that arrived whole, with a good
// checksum and trailer.
//
// The input decides the bytes, the chunking and the pauses on the line: it is read as a
// series of records, each a header byte and then, for a chunk, that many line bytes (fewer at
// the end of the input). Header 0xF8 to 0xFF is a pause long enough for the window's tick to
// drop a frame left unfinished, 0xF0 to 0xF7 one tick shorter (the pauses add up until a byte
// comes); any other header h is a chunk
// of h % 240 + 1 bytes. Each chunk goes through the same steps as the window's WM_PORT_DATA
// handler: every byte to the parser, a complete reply dispatched at once, then the buffer
// reset; each pause through the window's 10 ms tick.
//
// What the window would have acted on is compared with a reference reading of the whole
// byte stream, written separately from the parser and in another shape: it looks at the
// stream as a whole, the parser one byte at a time.
#include "protocol/rx_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFirstPause = 0xF0;
constexpr uint8_t kFirstLongPause = 0xF8;
// Within the 255 bytes that one read of the port hands over.
constexpr size_t kMaxChunk = kFirstPause;

[[noreturn]] void Finding(const char *what) {
    std::fprintf(stderr, "rx_parser_fuzz: %s\n", what);
    std::abort();
}

// Every reply a stretch of the line holds that a device could have meant: 0xA5 0x5A, a length byte
// L of at least 2, then L - 1 further bytes, the last of them 0xAA, and the byte at offset L equal
// to the low 8 bits of the sum of offsets 2 to L - 1. A 0xA5 not followed by 0x5A costs both
// bytes; a length byte below 2 ends the attempt; a frame, good or bad, is skipped whole. A long
// pause ends a stretch: a frame still unfinished there is lost.
void RepliesIn(const Bytes &stream, std::vector<Bytes> *replies) {
    size_t at = 0;
    while (at < stream.size()) {
        if (stream[at] != 0xA5) {
            ++at;
            continue;
        }
        if (at + 1 >= stream.size())
            break;
        if (stream[at + 1] != 0x5A) {
            at += 2;
            continue;
        }
        if (at + 2 >= stream.size())
            break;
        const size_t length = stream[at + 2];
        if (length < 2) {
            at += 3;
            continue;
        }
        const size_t frame_size = length + 2;
        if (at + frame_size > stream.size())
            break; // still on its way when the input ends
        const Bytes frame(stream.begin() + static_cast<long>(at),
                          stream.begin() + static_cast<long>(at + frame_size));
        unsigned sum = 0;
        for (size_t i = 2; i < length; ++i)
            sum += frame[i];
        if (frame[length + 1] == 0xAA && static_cast<uint8_t>(sum) == frame[length])
            replies->push_back(frame);
        at += frame_size;
    }
}

// One port's parser.
RxParser Parser;

void ResetParser() {
    Parser = RxParser();
}

void Pause(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i)
        Parser.IdleTick();
}

// What the window's dispatcher would be handed: the reply as it stands in the buffer.
Bytes DispatchedReply() {
    const uint8_t *buffer = Parser.Buffer();
    const size_t length = buffer[RX_POS_LENGTH];
    if (buffer[0] != 0xA5 || buffer[1] != 0x5A)
        Finding("a reply was dispatched without its start bytes at the front of the buffer");
    if (length < 2)
        Finding("a reply was dispatched with a length byte that describes no frame");
    return Bytes(buffer, buffer + length + 2);
}

// The WM_PORT_DATA handler's work on one chunk, with the dispatch recorded.
void HandleChunk(const uint8_t *chunk, size_t count, std::vector<Bytes> *acted_on) {
    for (size_t i = 0; i < count; ++i) {
        if (Parser.Feed(chunk[i])) {
            acted_on->push_back(DispatchedReply());
            Parser.ResetBuffer();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ResetParser();
    Bytes stream; // since the line was last quiet long enough to end a frame
    std::vector<Bytes> acted_on, expected;
    uint32_t quiet_ticks = 0; // since the last byte
    size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at++];
        if (header >= kFirstPause) {
            const uint32_t ticks =
                header >= kFirstLongPause ? RX_FRAME_GAP_TICKS : RX_FRAME_GAP_TICKS - 1;
            Pause(ticks);
            quiet_ticks += ticks;
            if (quiet_ticks >= RX_FRAME_GAP_TICKS) {
                RepliesIn(stream, &expected);
                stream.clear();
            }
            continue;
        }
        const size_t wanted = header % kMaxChunk + 1;
        const size_t count = wanted < size - at ? wanted : size - at;
        // A chunk of its own, as the handler's local buffer is: an overrun shows at its end.
        const Bytes chunk(data + at, data + at + count);
        HandleChunk(chunk.data(), chunk.size(), &acted_on);
        if (count > 0)
            quiet_ticks = 0;
        stream.insert(stream.end(), chunk.begin(), chunk.end());
        at += count;
    }
    RepliesIn(stream, &expected);
    if (acted_on != expected)
        Finding("the replies acted on differ from the whole, valid replies on the line");
    return 0;
}
