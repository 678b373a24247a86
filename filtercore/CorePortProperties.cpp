/*
 * Keeps one port's description by value: a name, allocator figures, a major type, subtypes, a
 * format type and a format block. Each setter copies its input, so the caller's buffers need not
 * outlive the call. SetPortMediaType fills the media fields from one descriptor. The getters
 * return pointers into the stored copies, while CopyFormat gives the caller a block of its own.
 */
#include "filtercore/CorePortProperties.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel.h"

namespace FilterCore {

CorePortProperties::CorePortProperties(const std::wstring& name) : m_name(name) {}

void CorePortProperties::SetAllocator(int reserved, int count, int size)
{
    m_reserved = reserved;
    m_bufferCount = count;
    m_bufferSize = size;
}

void CorePortProperties::SetMajorType(const GUID* majorType)
{
    // A null pointer stores GUID_NULL, so GetMajorType never returns null.
    m_majorType = majorType ? *majorType : GUID_NULL;
}

void CorePortProperties::SetSubtypes(int count, const GUID* subtypes)
{
    // The list is cleared first, so a null array or a count of 0 or less leaves no subtypes.
    m_subtypes.clear();
    if (subtypes && count > 0)
        m_subtypes.assign(subtypes, subtypes + count);
}

void CorePortProperties::SetFormatType(const GUID* formatType)
{
    m_formatType = formatType ? *formatType : GUID_NULL;
}

int CorePortProperties::SetFormat(const void* block, int length)
{
    m_format.clear();
    if (block && length > 0) {
        const BYTE* bytes = static_cast<const BYTE*>(block);
        m_format.assign(bytes, bytes + length);
    }
    return 1;
}

void CorePortProperties::SetPortMediaType(const PortMediaTypeDesc* desc)
{
    if (!desc)
        return;
    SetMajorType(desc->majorType);
    SetSubtypes(desc->subtypeCount, desc->subtypes);
    SetFormatType(desc->formatType);
    // The format block is replaced only when the descriptor carries one, while the other media
    // fields are reset even when their pointers are null.
    if (desc->format)
        SetFormat(desc->format, desc->formatLength);
}

int CorePortProperties::GetReserved()
{
    return m_reserved;
}

void CorePortProperties::GetAllocator(int* reserved, int* count, int* size)
{
    if (reserved)
        *reserved = m_reserved;
    if (count)
        *count = m_bufferCount;
    if (size)
        *size = m_bufferSize;
}

int CorePortProperties::GetSubtypeCount()
{
    return static_cast<int>(m_subtypes.size());
}

const GUID* CorePortProperties::GetMajorType()
{
    return &m_majorType;
}

int CorePortProperties::GetSubtypes(GUID* out, int max)
{
    if (!out || max <= 0)
        return 0;
    // With max 4 and three stored subtypes, three are copied and 3 is returned.
    int copied = std::min(max, GetSubtypeCount());
    std::copy_n(m_subtypes.begin(), copied, out);
    return copied;
}

const GUID* CorePortProperties::GetSubtype(int index)
{
    if (index < 0 || index >= GetSubtypeCount())
        return nullptr;
    // The pointer points into the stored list and may not survive the next SetSubtypes.
    return &m_subtypes[index];
}

const GUID* CorePortProperties::GetFormatType()
{
    return &m_formatType;
}

int CorePortProperties::CopyFormat(void** block, int* length)
{
    // *block must come in null; a filled one returns 0 and is left untouched. An empty format
    // returns 1 with *block still null and *length 0.
    if (!block || *block)
        return 0;
    if (m_format.empty()) {
        if (length)
            *length = 0;
        return 1;
    }
    // The copy comes from CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
    void* copy = CoTaskMemAlloc(m_format.size());
    if (!copy)
        return 0;
    std::memcpy(copy, m_format.data(), m_format.size());
    *block = copy;
    if (length)
        *length = static_cast<int>(m_format.size());
    return 1;
}

const void* CorePortProperties::GetFormat(int* length)
{
    if (length)
        *length = static_cast<int>(m_format.size());
    return m_format.empty() ? nullptr : m_format.data();
}

}  // namespace FilterCore
