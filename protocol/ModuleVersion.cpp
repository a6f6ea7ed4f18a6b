/*
 * Loads a file's version block into a buffer and reads it in place through pointers into that
 * buffer, which are reset whenever it is replaced.
 */
#include "protocol/ModuleVersion.h"

#include <cstddef>
#include <cstring>

ModuleVersion::ModuleVersion()
{
    LoadVersionInfo(platform::kRunningExecutable);
}

void ModuleVersion::Clear()
{
    version_info.clear();
    translation_count_ = 0;
    translations = nullptr;
    fixed_info = nullptr;
}

int ModuleVersion::LoadVersionInfo(const char* file_name)
{
    // A null name returns before Clear, so the record already held stays.
    if (file_name == nullptr)
        return 0;
    Clear();
    version_info = platform::ReadVersionBlock(file_name);
    if (version_info.empty())
        return 0;

    // The signature is copied out because the buffer's alignment is not yet checked; a block
    // shorter than the fixed part leaves it 0.
    constexpr size_t kFixedBytes = offsetof(platform::FixedVersionRecord, translations);
    uint32_t signature = 0;
    if (version_info.size() >= kFixedBytes)
        std::memcpy(&signature, version_info.data(), sizeof signature);
    if (signature == platform::kVersionSignature &&
        reinterpret_cast<uintptr_t>(version_info.data()) % alignof(platform::FixedVersionRecord) == 0) {
        fixed_info = reinterpret_cast<const platform::FixedVersionRecord*>(version_info.data());
        translations = fixed_info->translations;
        translation_count_ = static_cast<uint32_t>((version_info.size() - kFixedBytes) / 4);
    }
    // A block without a usable fixed record still counts as read; GetFileVersion then returns 0.
    return 1;
}

int ModuleVersion::GetFileVersion(uint32_t* most_significant, uint32_t* least_significant) const
{
    if (fixed_info == nullptr)
        return 0;
    if (most_significant != nullptr)
        *most_significant = fixed_info->file_version_ms;
    if (least_significant != nullptr)
        *least_significant = fixed_info->file_version_ls;
    return 1;
}
