// A minimal zip writer for tests and benchmarks that need archives built in memory: stored (0)
// and raw-deflated (8) members, no extra fields, no comment. Info-ZIP's zip and Python's zipfile
// make the archives where an outside writer is the point; this one makes large or many-member
// archives quickly.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace zadTest {

// The raw deflate stream (no zlib header) of plain, at level 6.
inline std::string RawDeflate(const std::string& plain)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class ZipWriter {
public:
    // Adds a member: method 0 stores data as it is, method 8 takes data as the raw deflate
    // stream of plain. The CRC-32 and the sizes come from plain and data.
    void Add(const std::string& name, uint32_t method, const std::string& plain, const std::string& data)
    {
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size())));
        const uint32_t offset = static_cast<uint32_t>(m_members.size());
        // Local header: version 2.0, no flags, the method, DOS time 0 and date 1980-01-01.
        Put32(m_members, 0x04034B50);
        Put16(m_members, 20);
        Put16(m_members, 0);
        Put16(m_members, method);
        Put32(m_members, 0x00210000);
        Put32(m_members, crc);
        Put32(m_members, static_cast<uint32_t>(data.size()));
        Put32(m_members, static_cast<uint32_t>(plain.size()));
        Put16(m_members, static_cast<uint32_t>(name.size()));
        Put16(m_members, 0);
        m_members += name;
        m_members += data;

        Put32(m_central, 0x02014B50);
        Put16(m_central, 20);
        Put16(m_central, 20);
        Put16(m_central, 0);
        Put16(m_central, method);
        Put32(m_central, 0x00210000);
        Put32(m_central, crc);
        Put32(m_central, static_cast<uint32_t>(data.size()));
        Put32(m_central, static_cast<uint32_t>(plain.size()));
        Put16(m_central, static_cast<uint32_t>(name.size()));
        Put16(m_central, 0); // extra field
        Put16(m_central, 0); // comment
        Put16(m_central, 0); // disk
        Put16(m_central, 0); // internal attributes
        Put32(m_central, 0); // external attributes
        Put32(m_central, offset);
        m_central += name;
        ++m_count;
    }

    // Adds a stored member.
    void AddStored(const std::string& name, const std::string& data) { Add(name, 0, data, data); }

    // The whole archive: the members, the central directory and its end record.
    std::string Bytes() const
    {
        std::string zip = m_members;
        const uint32_t directoryOffset = static_cast<uint32_t>(zip.size());
        zip += m_central;
        Put32(zip, 0x06054B50);
        Put16(zip, 0);
        Put16(zip, 0);
        Put16(zip, m_count);
        Put16(zip, m_count);
        Put32(zip, static_cast<uint32_t>(m_central.size()));
        Put32(zip, directoryOffset);
        Put16(zip, 0);
        return zip;
    }

private:
    static void Put16(std::string& s, uint32_t v)
    {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    }
    static void Put32(std::string& s, uint32_t v)
    {
        Put16(s, v & 0xFFFF);
        Put16(s, v >> 16);
    }

    std::string m_members;
    std::string m_central;
    uint32_t m_count = 0;
};

} // namespace zadTest
