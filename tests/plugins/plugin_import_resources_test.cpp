// The import plug-ins' description resources and the effect's icon, read back by a parser of
// the editors' layout (not by the tables' own macros), and found in the built libraries.
#include "plugins/effect/effect_resources.h"
#include "plugins/import/import_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
// Built byte by byte, so neither the machine's byte order nor alignment matters: the PiPL header
// is 10 bytes long, which puts its 32-bit numbers at offsets such as 2 and 6. The casts come
// before the shifts because a byte of 0x80 or more shifted by 24 would not fit an int.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
// A four-character code as stored (bytes reversed) turned back into reading order.
std::string code_of(const uint8_t* p)
{
    // The stored bytes "MIB8" come back as "8BIM".
    return std::string{char(p[3]), char(p[2]), char(p[1]), char(p[0])};
}

// One parsed property: vendor and key in reading order, data without its padding.
struct PROPERTY {
    std::string vendor, key;
    std::vector<uint8_t> data;
};

// The PiPL layout: 16-bit 1, 32-bit 0, 32-bit count; each property vendor, key, 32-bit 0,
// 32-bit length, data padded to four bytes. Fails the test on any departure.
std::vector<PROPERTY> parse_pipl(const uint8_t* bytes, size_t size)
{
    std::vector<PROPERTY> properties;
    EXPECT_GE(size, 10u);
    // The function returns a value, so it can't use ASSERT, which needs a void function. EXPECT
    // records the failure and this return keeps the header reads inside the array.
    if (size < 10)
        return properties;
    EXPECT_EQ(le16(bytes), 1);
    EXPECT_EQ(le32(bytes + 2), 0u);
    const uint32_t count = le32(bytes + 6);
    size_t at = 10;
    for (uint32_t i = 0; i < count; ++i) {
        // The 16 bytes of a property's head must fit before they are read; a count that is too
        // large ends here instead of reading past the resource.
        if (at + 16 > size) {
            ADD_FAILURE() << "property " << i << " runs past the resource";
            return properties;
        }
        PROPERTY property;
        property.vendor = code_of(bytes + at);
        property.key = code_of(bytes + at + 4);
        EXPECT_EQ(le32(bytes + at + 8), 0u) << property.key;
        const uint32_t length = le32(bytes + at + 12);
        // Rounds up to a multiple of four: "Vellastro" with its count byte takes 10 bytes, is
        // stored in 12, and the two extra bytes must be zero.
        const size_t padded = (length + 3) / 4 * 4;
        if (at + 16 + padded > size) {
            ADD_FAILURE() << property.key << " data runs past the resource";
            return properties;
        }
        property.data.assign(bytes + at + 16, bytes + at + 16 + length);
        for (size_t pad = length; pad < padded; ++pad)
            EXPECT_EQ(bytes[at + 16 + pad], 0) << property.key << " padding";
        properties.push_back(property);
        // The step uses the padded length, since the next property's head starts after the
        // padding.
        at += 16 + padded;
    }
    // The walk must end exactly at the array's end, so a count that is too small is caught as
    // well.
    EXPECT_EQ(at, size) << "bytes after the last property";
    return properties;
}

// A count byte followed by the letters, with no closing zero. One byte holds the count, so the
// text may have at most 255 characters; the names used here have 9 to 12.
std::vector<uint8_t> pascal(const std::string& text)
{
    std::vector<uint8_t> bytes{uint8_t(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// A file that can't be opened gives an empty vector and no error, so the caller has to check for
// that.
std::vector<uint8_t> file_bytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Finds the bytes at any offset, since nothing here knows the library's sections.
bool contains(const std::vector<uint8_t>& haystack, const uint8_t* needle, size_t size)
{
    return std::search(haystack.begin(), haystack.end(), needle, needle + size) != haystack.end();
}

TEST(PluginImportResources, ThePiplOfEachBuildHasTheSixPropertiesInOrder)
{
    struct CASE {
        const char* build;
        const uint8_t* bytes;
        size_t size;
        const char* menu_name;
    };
    // The sizes are taken here, where the arrays are still arrays; the bytes member is a plain
    // pointer and no longer knows its length.
    const CASE cases[] = {
        {"impt-qvx", import_resources::pipl_qvx, sizeof import_resources::pipl_qvx, "Qvx Graphic"},
        {"impt-vellastro", import_resources::pipl_vellastro, sizeof import_resources::pipl_vellastro, "Kavo Graphic"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.build);
        const std::vector<PROPERTY> properties = parse_pipl(c.bytes, c.size);
        // ASSERT rather than EXPECT, because the loop below indexes six properties and a shorter
        // list would be read past its end.
        ASSERT_EQ(properties.size(), 6u);
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> expected = {
            {"kind", {'T', 'P', 'M', 'I'}},   // IMPT, its bytes reversed
            {"name", pascal("Vellastro")},
            {"eMNA", pascal(c.menu_name)},
            {"ePVR", {0, 0, 0, 0}},
            {"eSVR", {1, 0, 0, 0}},
            {"eVER", {0, 6, 40, 0}},
        };
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(properties[i].vendor, "8BIM") << i;
            EXPECT_EQ(properties[i].key, expected[i].first) << i;
            EXPECT_EQ(properties[i].data, expected[i].second) << expected[i].first;
        }
    }
    // The vendor as the file holds it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(import_resources::pipl_qvx) + 10, 4), "MIB8");
    // The kind's data is the code in stored order too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(import_resources::pipl_qvx) + 26, 4), "TPMI");
}

TEST(PluginImportResources, TheFileTypeAndExtensionResources)
{
    // Comparing whole vectors checks the length too, so a stray closing byte would fail.
    EXPECT_EQ(std::vector<uint8_t>(std::begin(import_resources::impt_qvx), std::end(import_resources::impt_qvx)),
              (std::vector<uint8_t>{0, 0, 'q', 'v', 'x', ' '}));
    EXPECT_EQ(std::vector<uint8_t>(std::begin(import_resources::impt_vellastro),
                                   std::end(import_resources::impt_vellastro)),
              (std::vector<uint8_t>{0, 0, 'K', 'A', 'V', 'O'}));
    EXPECT_EQ(std::vector<uint8_t>(std::begin(import_resources::text_qvx), std::end(import_resources::text_qvx)),
              (std::vector<uint8_t>{0, 0, 'q', 'v', 'x', 0, 0}));
}

TEST(PluginImportResources, TheIconIsABitmapResourceWithItsPixelsAfter40Bytes)
{
    const auto& icon = effect_resources::icon;
    const int32_t side = effect_resources::icon_side;
    EXPECT_EQ(le32(icon.data()), 40u);                          // biSize
    EXPECT_EQ(int32_t(le32(icon.data() + 4)), side);             // biWidth
    EXPECT_EQ(int32_t(le32(icon.data() + 8)), side);             // biHeight, bottom row first
    EXPECT_EQ(le16(icon.data() + 12), 1);                        // biPlanes
    EXPECT_EQ(le16(icon.data() + 14), 32);                       // biBitCount
    EXPECT_EQ(le32(icon.data() + 16), 0u);                       // BI_RGB
    // Rows of 32-bit pixels are already multiples of four bytes, so there is no row padding: the
    // pixel data is exactly side * side * 4 bytes.
    EXPECT_EQ(le32(icon.data() + 20), uint32_t(side * side * 4));
    EXPECT_EQ(icon.size(), 40u + size_t(side * side * 4));
    // Opaque, and a picture rather than one colour: the V is there.
    size_t white = 0;
    // Each pixel is blue, green, red and a fourth byte, which must be 255 throughout. The
    // comparison adds 1 to the count only when all three colours are 255.
    for (size_t at = 40; at < icon.size(); at += 4) {
        EXPECT_EQ(icon[at + 3], 255);
        white += icon[at] == 255 && icon[at + 1] == 255 && icon[at + 2] == 255;
    }
    // The two bounds rule out an icon with no white drawing on it and one that is mostly white.
    EXPECT_GT(white, 50u);
    EXPECT_LT(white, size_t(side * side / 2));
}

// Each import library must hold its own description and not the other build's, so linking the
// wrong table fails even if the right one is there as well.
TEST(PluginImportResources, TheBuiltLibrariesCarryTheirResources)
{
    struct CASE {
        const char* path;
        std::vector<std::pair<const uint8_t*, size_t>> present;
        std::vector<std::pair<const uint8_t*, size_t>> absent;
    };
    const CASE cases[] = {
        {VELLASTRO_IMPT_QVX,
         {{import_resources::pipl_qvx, sizeof import_resources::pipl_qvx},
          {import_resources::text_qvx, sizeof import_resources::text_qvx}},
         {{import_resources::pipl_vellastro, sizeof import_resources::pipl_vellastro}}},
        {VELLASTRO_IMPT_VELLASTRO,
         {{import_resources::pipl_vellastro, sizeof import_resources::pipl_vellastro}},
         {{import_resources::pipl_qvx, sizeof import_resources::pipl_qvx}}},
        {VELLASTRO_EFFECT, {{effect_resources::icon.data(), effect_resources::icon.size()}}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<uint8_t> library = file_bytes(c.path);
        // Stops on a library that can't be read: in an empty vector nothing is found, and the
        // checks for absent bytes would pass.
        ASSERT_FALSE(library.empty());
        for (const auto& [bytes, size] : c.present)
            EXPECT_TRUE(contains(library, bytes, size));
        for (const auto& [bytes, size] : c.absent)
            EXPECT_FALSE(contains(library, bytes, size));
    }
}
} // namespace
