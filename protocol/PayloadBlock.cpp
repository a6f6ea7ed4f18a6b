#include "protocol/PayloadBlock.h"

#include <cstring>
#include <new>

PayloadBlock MakePayloadBlock(int32_t length)
{
    if (length <= 0)
        return nullptr;
    PayloadBlock block(new (std::nothrow) ACE_Message_Block(static_cast<size_t>(length)));
    // When the data cannot be had ACE leaves the block without its data
    // block, and base() would reach through that null pointer.
    if (block && (block->data_block() == nullptr || block->base() == nullptr))
        block.reset();
    return block;
}

bool ReusePayloadBlock(PayloadBlock& block, int32_t length)
{
    if (length <= 0) {
        block.reset();
        return false;
    }
    const size_t size = static_cast<size_t>(length);
    if (block && block->reference_count() == 1 && block->capacity() >= size) {
        block->reset();
        block->size(size);
        return true;
    }
    block = MakePayloadBlock(length);
    return static_cast<bool>(block);
}

std::string PayloadText(const ACE_Message_Block& block)
{
    return std::string(block.rd_ptr(), strnlen(block.rd_ptr(), block.length()));
}
