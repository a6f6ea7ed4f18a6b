#pragma once
// A message block sized for one payload, released when it goes.
#include <ace/Message_Block.h>

#include <cstdint>
#include <memory>
#include <string>

struct MessageBlockReleaser {
    void operator()(ACE_Message_Block* block) const { block->release(); }
};

using PayloadBlock = std::unique_ptr<ACE_Message_Block, MessageBlockReleaser>;

// A block of exactly length bytes. Empty for a length of 0 or below, and
// when the memory cannot be had: either way the payload cannot be read, and
// a hostile length never turns into a huge allocation by sign extension.
PayloadBlock MakePayloadBlock(int32_t length);

// Makes block an empty block of exactly length bytes, reusing its memory
// when it has room and nobody else (a queued send) still holds it, so a
// transfer of many chunks does not allocate, and fault in, fresh memory for
// each. False, with block empty, for a length of 0 or below or no memory.
bool ReusePayloadBlock(PayloadBlock& block, int32_t length);

// The text at the start of a filled block: up to its first zero byte, or
// the whole block when there is none.
std::string PayloadText(const ACE_Message_Block& block);
