#include "protocol/PayloadBlock.h"

#include <cstring>
#include <new>

PayloadBlock MakePayloadBlock(int32_t length)
{
    if (length <= 0)
        return nullptr;
    PayloadBlock block(new (std::nothrow) ACE_Message_Block(static_cast<size_t>(length)));
    if (block && block->base() == nullptr)
        block.reset();
    return block;
}

std::string PayloadText(const ACE_Message_Block& block)
{
    return std::string(block.rd_ptr(), strnlen(block.rd_ptr(), block.length()));
}
