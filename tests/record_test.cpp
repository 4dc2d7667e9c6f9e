/* SPDX-License-Identifier: MIT */
// The reader of the library's record of itself (tools/record): hand-made
// note segments, .camrec sections and PE images, each placed so that it
// ends where an unreadable page begins (a read of one byte past it faults
// at once), and the record of the library this program loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "camellia.h"
#include "camellia_record.h"
#include "test_support.h"

namespace {

using camellia_test::AtPageEnd;
using camellia_test::Bytes;
using Status = camellia_record_status;

// What an offset word leads to: a place in the memory of the test image.
enum Target { kSlot, kTableA, kTableB, kBeforeMemory, kPastMemory, kTargetCount };

struct PathSpec {
    std::string name;
    Target table;
    int64_t adjust = 0;  // bytes added to the target's place
    bool zero = false;   // the offset word is 0
};

// A record's description as the library's build writes it, by default a
// build that chooses among two paths.
struct RecordSpec {
    uint32_t format = 1, major = 1, minor = 2, patch = 3;
    bool chooses = true;
    Target choice = kSlot;
    int64_t choice_adjust = 0;
    std::string configured = "auto";
    std::vector<PathSpec> paths = {{"table", kTableA}, {"ssse3", kTableB}};
};

// A note segment under construction: its bytes, and the offset words to be
// written once its place in memory, and so each target's, is known.
class Notes {
  public:
    explicit Notes(std::size_t align) : align_(align) {}

    std::size_t align() const { return align_; }
    const Bytes &bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<RecordSpec> &records() const { return records_; }

    void word(uint32_t w) {
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        bytes_.insert(bytes_.end(), b, b + 4);
    }
    void raw(const std::string &text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    void pad(std::size_t to) {
        while (bytes_.size() % to) bytes_.push_back(0);
    }
    void set_word(std::size_t at, uint32_t w) { std::memcpy(&bytes_[at], &w, 4); }
    void set_byte(std::size_t at, char c) { bytes_[at] = static_cast<uint8_t>(c); }
    // A NUL-terminated name padded with NULs to 4 bytes.
    void name(const std::string &text) {
        raw(text);
        bytes_.push_back(0);
        pad(4);
    }
    void offset_to(Target target, int64_t adjust) {
        references_.push_back({bytes_.size(), target, adjust});
        word(0);
    }

    // A note: header, name (given with its NUL where it has one), the
    // description that `description` writes, each padded to the alignment.
    template <typename Description>
    void note(uint32_t type, const std::string &name, Description description) {
        const std::size_t header = bytes_.size();
        word(static_cast<uint32_t>(name.size()));
        word(0);
        word(type);
        raw(name);
        pad(align_);
        const std::size_t start = bytes_.size();
        description(*this);
        set_word(header + 4, static_cast<uint32_t>(bytes_.size() - start));
        pad(align_);
    }
    void other_note(const std::string &name, uint32_t type, std::size_t desc_size) {
        note(type, name, [desc_size](Notes &n) { n.raw(std::string(desc_size, '\x5a')); });
    }
    void description(const RecordSpec &spec) {
        word(spec.format);
        word(spec.major);
        word(spec.minor);
        word(spec.patch);
        if (spec.chooses)
            offset_to(spec.choice, spec.choice_adjust);
        else
            word(0);
        name(spec.configured);
        for (const PathSpec &path : spec.paths) {
            name(path.name);
            if (path.zero)
                word(0);
            else
                offset_to(path.table, path.adjust);
        }
    }
    void record(const RecordSpec &spec = RecordSpec()) {
        records_.push_back(spec);
        note(1, std::string("camellia", 9), [&spec](Notes &n) { n.description(spec); });
    }

    // The bytes with their offset words resolved, for notes at `at` in a
    // memory where targets[t] is the place of target t.
    Bytes placed(std::size_t at, const int64_t (&targets)[kTargetCount]) const {
        Bytes out = bytes_;
        for (const Reference &r : references_) {
            const int64_t offset = targets[r.target] + r.adjust - static_cast<int64_t>(at + r.field);
            const auto w = static_cast<uint32_t>(static_cast<uint64_t>(offset));
            std::memcpy(&out[r.field], &w, 4);
        }
        return out;
    }

  private:
    struct Reference {
        std::size_t field;
        Target target;
        int64_t adjust;
    };
    std::size_t align_;
    Bytes bytes_;
    std::vector<Reference> references_;
    std::vector<RecordSpec> records_;
};

// Which loaded regions the parser is given.
enum Regions {
    kWhole,        // one region: the targets and the notes
    kSplitAtSlot,  // two regions that meet inside the choice slot
    kNoRegion
};

// A memory image: an area for the targets, then the note segment, which
// ends at an unreadable page.
class Placed {
  public:
    static constexpr std::size_t kTargetArea = 64;

    Placed(const Notes &notes, Regions regions, std::size_t cut)
        : memory_(Bytes(kTargetArea + std::min(cut, notes.size()))), size_(std::min(cut, notes.size())) {
        uint8_t *base = memory_.data();
        const auto misalignment = static_cast<int64_t>(reinterpret_cast<uintptr_t>(base) % 16);
        const int64_t first = misalignment == 0 ? 0 : 16 - misalignment;
        const int64_t whole = static_cast<int64_t>(kTargetArea + size_);
        const int64_t targets[kTargetCount] = {first, first + 16, first + 32, -64, whole + 64};
        const Bytes bytes = notes.placed(kTargetArea, targets);
        if (size_) std::memcpy(base + kTargetArea, bytes.data(), size_);
        slot_ = base + first;
        tables_[0] = base + first + 16;
        tables_[1] = base + first + 32;
        if (regions == kWhole) {
            regions_.push_back({base, kTargetArea + size_});
        } else if (regions == kSplitAtSlot) {
            const std::size_t split = static_cast<std::size_t>(first) + sizeof(void *) - 1;
            regions_.push_back({base, split});
            regions_.push_back({base + split, kTargetArea + size_ - split});
        }
    }
    const uint8_t *notes() const { return memory_.data() + kTargetArea; }
    std::size_t size() const { return size_; }
    const camellia_record_region *regions() const { return regions_.data(); }
    std::size_t region_count() const { return regions_.size(); }
    const void *target(Target t) const { return t == kSlot ? slot_ : tables_[t == kTableA ? 0 : 1]; }

  private:
    AtPageEnd memory_;
    std::size_t size_;
    const uint8_t *slot_;
    const uint8_t *tables_[2];
    std::vector<camellia_record_region> regions_;
};

// What the parser must have read of the record that `spec` describes.
void expect_record(const camellia_record &record, const RecordSpec &spec, const Placed &placed) {
    EXPECT_EQ(record.version_major, spec.major);
    EXPECT_EQ(record.version_minor, spec.minor);
    EXPECT_EQ(record.version_patch, spec.patch);
    EXPECT_STREQ(record.configured, spec.configured.c_str());
    EXPECT_EQ(static_cast<const void *>(record.choice), spec.chooses ? placed.target(spec.choice) : nullptr);
    ASSERT_EQ(record.path_count, spec.paths.size());
    for (std::size_t i = 0; i < spec.paths.size(); ++i) {
        EXPECT_STREQ(record.paths[i].name, spec.paths[i].name.c_str());
        EXPECT_EQ(record.paths[i].entries, placed.target(spec.paths[i].table));
    }
}

struct NoteCase {
    const char *name;
    std::size_t align;
    void (*build)(Notes &);
    Status expected;
    Regions regions;
};

RecordSpec with_paths(std::size_t count) {
    RecordSpec spec;
    spec.paths.clear();
    for (std::size_t i = 0; i < count; ++i) spec.paths.push_back({"path" + std::to_string(i), kTableA});
    return spec;
}

const NoteCase kNoteCases[] = {
    {"intact", 4, [](Notes &n) { n.record(); }, CAMELLIA_RECORD_FOUND, kWhole},
    {"intact_in_8_byte_notes", 8, [](Notes &n) { n.record(); }, CAMELLIA_RECORD_FOUND, kWhole},
    {"pinned_build_without_choice", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.chooses = false;
         spec.configured = "avx2";
         spec.paths = {{"avx2", kTableB}};
         n.record(spec);
     },
     CAMELLIA_RECORD_FOUND, kWhole},
    {"among_other_notes", 4,
     [](Notes &n) {
         n.other_note(std::string("GNU", 4), 3, 20);
         n.other_note("", 0, 0);
         n.record();
         n.other_note(std::string("camellia", 9), 2, 7);
         n.other_note(std::string("camellib", 9), 1, 12);
     },
     CAMELLIA_RECORD_FOUND, kWhole},
    {"among_8_byte_notes", 8,
     [](Notes &n) {
         n.other_note(std::string("GNU", 4), 5, 16);
         n.record();
         n.other_note(std::string("GNU", 4), 5, 4);
     },
     CAMELLIA_RECORD_FOUND, kWhole},
    {"table_before_the_note", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.paths = {{"neon", kTableA}};
         n.record(spec);
     },
     CAMELLIA_RECORD_FOUND, kWhole},
    {"longest_names", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.configured = std::string(CAMELLIA_RECORD_NAME_MAX - 1, 'c');
         spec.paths = {{std::string(CAMELLIA_RECORD_NAME_MAX - 1, 'p'), kTableB}};
         n.record(spec);
     },
     CAMELLIA_RECORD_FOUND, kWhole},
    {"most_paths", 4, [](Notes &n) { n.record(with_paths(CAMELLIA_RECORD_MAX_PATHS)); }, CAMELLIA_RECORD_FOUND,
     kWhole},

    {"empty_segment", 4, [](Notes &) {}, CAMELLIA_RECORD_ABSENT, kWhole},
    {"other_notes_only", 4,
     [](Notes &n) {
         n.other_note(std::string("GNU", 4), 3, 20);
         n.other_note(std::string("GNU", 4), 1, 16);
     },
     CAMELLIA_RECORD_ABSENT, kWhole},
    {"wrong_type", 4,
     [](Notes &n) {
         n.note(2, std::string("camellia", 9), [](Notes &d) { d.description(RecordSpec()); });
     },
     CAMELLIA_RECORD_ABSENT, kWhole},
    {"wrong_name", 4,
     [](Notes &n) {
         n.note(1, std::string("camellib", 9), [](Notes &d) { d.description(RecordSpec()); });
     },
     CAMELLIA_RECORD_ABSENT, kWhole},
    {"name_without_its_nul", 4,
     [](Notes &n) { n.note(1, "camellia", [](Notes &d) { d.description(RecordSpec()); }); },
     CAMELLIA_RECORD_ABSENT, kWhole},

    {"last_note_without_its_padding", 4,
     [](Notes &n) {
         n.record();
         n.other_note(std::string("GNU", 4), 3, 5);  // cut after its 5 bytes below
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"name_size_past_the_segment", 4,
     [](Notes &n) {
         n.record();
         n.set_word(0, 0xffffffffu);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"description_size_past_the_segment", 4,
     [](Notes &n) {
         n.record();
         n.set_word(4, static_cast<uint32_t>(n.size() - 24 + 4));
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"description_size_that_would_wrap", 4,
     [](Notes &n) {
         n.record();
         n.set_word(4, 0xfffffffcu);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"bytes_left_after_the_last_note", 4,
     [](Notes &n) {
         n.record();
         n.word(0);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    // Where a tool removed a note from the segment, zeros fill its place:
    // empty notes and less than a header's length more.
    {"zero_fill_after_the_last_note", 4,
     [](Notes &n) {
         n.record();
         for (int i = 0; i < 4; ++i) n.word(0);
     },
     CAMELLIA_RECORD_FOUND, kWhole},
    {"zero_fill_where_the_record_was", 4,
     [](Notes &n) {
         n.other_note(std::string("GNU", 4), 3, 20);
         for (int i = 0; i < 4; ++i) n.word(0);
     },
     CAMELLIA_RECORD_ABSENT, kWhole},
    {"bytes_left_after_zero_fill", 4,
     [](Notes &n) {
         n.other_note(std::string("GNU", 4), 3, 20);
         for (int i = 0; i < 3; ++i) n.word(0);
         n.word(1);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"two_records", 4,
     [](Notes &n) {
         n.record();
         n.record();
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"unknown_format", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.format = 2;
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"description_with_a_partial_word", 4,
     [](Notes &n) {
         n.note(1, std::string("camellia", 9), [](Notes &d) {
             d.description(RecordSpec());
             d.raw("ab");
         });
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"no_path", 4, [](Notes &n) { n.record(with_paths(0)); }, CAMELLIA_RECORD_MALFORMED, kWhole},
    {"too_many_paths", 4, [](Notes &n) { n.record(with_paths(CAMELLIA_RECORD_MAX_PATHS + 1)); },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"configured_name_too_long", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.configured = std::string(CAMELLIA_RECORD_NAME_MAX, 'c');
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"path_name_too_long", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.paths[1].name = std::string(CAMELLIA_RECORD_NAME_MAX, 'p');
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"empty_configured_name", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.configured = "";
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"name_with_an_escape", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.paths[0].name = "ta\033[2Jble";
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"name_padding_not_nul", 4,
     [](Notes &n) {
         n.record();
         // The description starts at byte 24; "auto" and its NUL take its
         // bytes 20 to 24, its padding 25 to 27.
         n.set_byte(24 + 26, 'x');
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"choice_before_memory", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.choice = kBeforeMemory;
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"choice_past_memory", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.choice = kPastMemory;
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"choice_not_aligned", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.choice_adjust = 2;
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"choice_across_two_regions", 4, [](Notes &n) { n.record(); }, CAMELLIA_RECORD_MALFORMED, kSplitAtSlot},
    {"offsets_without_regions", 4, [](Notes &n) { n.record(); }, CAMELLIA_RECORD_MALFORMED, kNoRegion},
    {"table_past_memory", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.paths[1].table = kPastMemory;
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"table_before_memory", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.paths[0].table = kBeforeMemory;
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"table_offset_zero", 4,
     [](Notes &n) {
         RecordSpec spec;
         spec.paths[1].zero = true;
         n.record(spec);
     },
     CAMELLIA_RECORD_MALFORMED, kWhole},
    {"alignment_of_2", 2, [](Notes &n) { n.record(); }, CAMELLIA_RECORD_MALFORMED, kWhole},
};

// gtest names a case by its name, not by its bytes.
void PrintTo(const NoteCase &c, std::ostream *out) { *out << c.name; }

class RecordNotes : public ::testing::TestWithParam<NoteCase> {};

// The length at which the case's image is cut, if the case says so.
std::size_t case_length(const NoteCase &c, const Notes &notes) {
    return std::strcmp(c.name, "last_note_without_its_padding") == 0 ? notes.size() - 3 : notes.size();
}

TEST_P(RecordNotes, ReadsWhatTheSegmentHolds) {
    const NoteCase &c = GetParam();
    Notes notes(c.align == 8 ? 8 : 4);
    c.build(notes);
    const Placed placed(notes, c.regions, case_length(c, notes));
    camellia_record record;
    std::memset(&record, 0xee, sizeof record);
    const Status status = camellia_record_from_notes(placed.notes(), placed.size(), c.align, placed.regions(),
                                                     placed.region_count(), &record);
    ASSERT_EQ(status, c.expected);
    if (status == CAMELLIA_RECORD_FOUND) expect_record(record, notes.records().front(), placed);
    if (c.align == 4) {
        // A DLL's section holds the same bytes as a 4-byte-aligned segment.
        EXPECT_EQ(camellia_record_from_section(placed.notes(), placed.size(), placed.regions(),
                                               placed.region_count(), &record),
                  c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordNotes, ::testing::ValuesIn(kNoteCases),
                         [](const ::testing::TestParamInfo<NoteCase> &test) { return std::string(test.param.name); });

// Every proper prefix of a segment that holds a record and notes around it
// breaks some field (a header, a name, its padding, a word, a name of the
// description); each must be refused, and none read past its end. Only a
// cut between notes leaves a segment that is whole.
TEST(RecordTruncated, EveryPrefixOfTheSegmentIsRefused) {
    for (const std::size_t align : {std::size_t{4}, std::size_t{8}}) {
        Notes notes(align);
        notes.other_note(std::string("GNU", 4), 3, 20);
        const std::size_t before_record = notes.size();
        notes.record();
        const std::size_t after_record = notes.size();
        notes.other_note(std::string("GNU", 4), 1, 16);
        for (std::size_t cut = 1; cut < notes.size(); ++cut) {
            const Placed placed(notes, kWhole, cut);
            const Status expected = cut == before_record  ? CAMELLIA_RECORD_ABSENT
                                    : cut == after_record ? CAMELLIA_RECORD_FOUND
                                                          : CAMELLIA_RECORD_MALFORMED;
            camellia_record record;
            EXPECT_EQ(camellia_record_from_notes(placed.notes(), placed.size(), align, placed.regions(),
                                                 placed.region_count(), &record),
                      expected)
                << "align " << align << ", cut at " << cut << " of " << notes.size();
        }
    }
}

// The description cut after each of its words, with the note's sizes made
// to agree: the segment is whole, the record is not, but where the cut
// leaves whole paths (fewer of them).
TEST(RecordTruncated, EveryShortenedDescriptionIsRefused) {
    const std::size_t desc_at = 12 + 12;
    // Format, version, choice (20 bytes), "auto" (8), then 12 bytes a path.
    const std::size_t first_path = 28, per_path = 12;
    const RecordSpec spec;
    Notes whole(4);
    whole.record(spec);
    const std::size_t desc_size = whole.size() - desc_at;
    ASSERT_EQ(desc_size, first_path + per_path * spec.paths.size());
    for (std::size_t size = 0; size < desc_size; size += 4) {
        Notes notes(4);
        notes.record(spec);
        notes.set_word(4, static_cast<uint32_t>(size));
        const Placed placed(notes, kWhole, desc_at + size);
        const bool whole_paths = size > first_path && (size - first_path) % per_path == 0;
        camellia_record record;
        const Status status = camellia_record_from_notes(placed.notes(), placed.size(), 4, placed.regions(),
                                                         placed.region_count(), &record);
        if (!whole_paths) {
            EXPECT_EQ(status, CAMELLIA_RECORD_MALFORMED) << "description of " << size << " of " << desc_size;
            continue;
        }
        ASSERT_EQ(status, CAMELLIA_RECORD_FOUND) << "description of " << size << " of " << desc_size;
        EXPECT_EQ(record.path_count, (size - first_path) / per_path);
    }
}

// --- PE images ----------------------------------------------------------------

// A PE32+ image as the loader maps it: headers, then .text, .camrec and
// .data, each at its own page; the record's targets lie in .data.
class PeImage {
  public:
    static constexpr std::size_t kSize = 0x4000, kHeaders = 0x400, kNt = 0x80, kSectionTable = kNt + 4 + 20 + 240;
    static constexpr uint32_t kReadable = 0x40000000u;

    PeImage() : image_(kSize, 0) {
        put16(0, 0x5a4d);  // "MZ"
        put32(0x3c, kNt);
        std::memcpy(&image_[kNt], "PE\0\0", 4);
        put16(kNt + 4, 0x8664);
        put16(kNt + 4 + 16, 240);
        put16(kNt + 24, 0x20b);
        put32(kNt + 24 + 56, kSize);
        put32(kNt + 24 + 60, kHeaders);
        section(".text", 0x1000, 0x200, kReadable | 0x20000000u);
        section(".camrec", 0x2000, 0, kReadable);
        section(".data", 0x3000, 0x100, kReadable | 0x80000000u);
        record(RecordSpec());
    }

    void put16(std::size_t at, uint32_t v) {
        image_[at] = static_cast<uint8_t>(v);
        image_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(std::size_t at, uint32_t v) {
        put16(at, v & 0xffff);
        put16(at + 2, v >> 16);
    }
    std::size_t section_header(std::size_t index) const { return kSectionTable + 40 * index; }
    void section(const char *name, uint32_t address, uint32_t size, uint32_t characteristics) {
        const std::size_t header = section_header(sections_);
        std::memcpy(&image_[header], name, std::strlen(name));
        put32(header + 8, size);
        put32(header + 12, address);
        put32(header + 16, (size + 0x1ff) / 0x200 * 0x200);
        put32(header + 36, characteristics);
        put16(kNt + 4 + 2, static_cast<uint32_t>(++sections_));
    }
    // The record in .camrec, its targets in .data (at pages of the image, so
    // that they are aligned wherever the image is).
    void record(const RecordSpec &spec) {
        Notes notes(4);
        notes.record(spec);
        spec_ = spec;
        const int64_t targets[kTargetCount] = {0x3000, 0x3010, 0x3020, -64, static_cast<int64_t>(kSize) + 64};
        const Bytes bytes = notes.placed(0x2000, targets);
        std::memcpy(&image_[0x2000], bytes.data(), bytes.size());
        put32(section_header(1) + 8, static_cast<uint32_t>(bytes.size()));
    }
    const Bytes &bytes() const { return image_; }
    const RecordSpec &spec() const { return spec_; }

  private:
    Bytes image_;
    std::size_t sections_ = 0;
    RecordSpec spec_;
};

struct PeCase {
    const char *name;
    void (*change)(PeImage &);
    Status expected;
};

const PeCase kPeCases[] = {
    {"intact", [](PeImage &) {}, CAMELLIA_RECORD_FOUND},
    {"not_an_image", [](PeImage &p) { p.put16(0, 0x4d5a); }, CAMELLIA_RECORD_MALFORMED},
    {"no_pe_signature", [](PeImage &p) { p.put16(PeImage::kNt, 0x454e); }, CAMELLIA_RECORD_MALFORMED},
    {"nt_headers_past_the_image", [](PeImage &p) { p.put32(0x3c, PeImage::kSize - 8); }, CAMELLIA_RECORD_MALFORMED},
    {"nt_headers_offset_that_would_wrap", [](PeImage &p) { p.put32(0x3c, 0xfffffff0u); },
     CAMELLIA_RECORD_MALFORMED},
    {"optional_header_too_short", [](PeImage &p) { p.put16(PeImage::kNt + 4 + 16, 32); },
     CAMELLIA_RECORD_MALFORMED},
    {"optional_header_past_the_image", [](PeImage &p) { p.put16(PeImage::kNt + 4 + 16, 0xffff); },
     CAMELLIA_RECORD_MALFORMED},
    {"image_larger_than_mapped", [](PeImage &p) { p.put32(PeImage::kNt + 24 + 56, PeImage::kSize + 0x1000); },
     CAMELLIA_RECORD_MALFORMED},
    {"headers_larger_than_the_image", [](PeImage &p) { p.put32(PeImage::kNt + 24 + 60, PeImage::kSize + 1); },
     CAMELLIA_RECORD_MALFORMED},
    {"section_table_past_the_headers", [](PeImage &p) { p.put16(PeImage::kNt + 4 + 2, 20); },
     CAMELLIA_RECORD_MALFORMED},
    {"section_past_the_image", [](PeImage &p) { p.put32(p.section_header(2) + 12, PeImage::kSize - 0x80); },
     CAMELLIA_RECORD_MALFORMED},
    {"section_address_that_would_wrap", [](PeImage &p) { p.put32(p.section_header(1) + 12, 0xffffff00u); },
     CAMELLIA_RECORD_MALFORMED},
    {"no_record_section", [](PeImage &p) { p.put32(p.section_header(1), 0x7865742eu); }, CAMELLIA_RECORD_ABSENT},
    {"two_record_sections", [](PeImage &p) { p.section(".camrec", 0x2000, 0x64, PeImage::kReadable); },
     CAMELLIA_RECORD_MALFORMED},
    {"targets_in_an_unreadable_section", [](PeImage &p) { p.put32(p.section_header(2) + 36, 0x80000000u); },
     CAMELLIA_RECORD_MALFORMED},
    {"record_section_cut", [](PeImage &p) { p.put32(p.section_header(1) + 8, 40); }, CAMELLIA_RECORD_MALFORMED},
    {"record_of_a_pinned_build", [](PeImage &p) {
         RecordSpec spec;
         spec.chooses = false;
         spec.configured = "table";
         spec.paths = {{"table", kTableB}};
         p.record(spec);
     },
     CAMELLIA_RECORD_FOUND},
};

void PrintTo(const PeCase &c, std::ostream *out) { *out << c.name; }

class RecordPeImage : public ::testing::TestWithParam<PeCase> {};

TEST_P(RecordPeImage, ReadsTheRecordSection) {
    const PeCase &c = GetParam();
    PeImage pe;
    c.change(pe);
    const AtPageEnd image(pe.bytes());
    camellia_record record;
    const Status status = camellia_record_from_pe_image(image.data(), pe.bytes().size(), &record);
    ASSERT_EQ(status, c.expected);
    if (status != CAMELLIA_RECORD_FOUND) return;
    const RecordSpec &spec = pe.spec();
    EXPECT_EQ(record.version_major, spec.major);
    EXPECT_STREQ(record.configured, spec.configured.c_str());
    EXPECT_EQ(static_cast<const void *>(record.choice), spec.chooses ? image.data() + 0x3000 : nullptr);
    ASSERT_EQ(record.path_count, spec.paths.size());
    for (std::size_t i = 0; i < spec.paths.size(); ++i) {
        EXPECT_STREQ(record.paths[i].name, spec.paths[i].name.c_str());
        EXPECT_EQ(record.paths[i].entries, image.data() + (spec.paths[i].table == kTableA ? 0x3010 : 0x3020));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordPeImage, ::testing::ValuesIn(kPeCases),
                         [](const ::testing::TestParamInfo<PeCase> &test) { return std::string(test.param.name); });

// Every prefix of the image, as if the mapping ended there: each read of
// the headers is bounded by what is mapped.
TEST(RecordPeImageCut, EveryShorterMappingIsRefused) {
    const PeImage pe;
    for (std::size_t size = 0; size < pe.bytes().size(); size += size < PeImage::kHeaders ? 1 : 0x100) {
        const AtPageEnd image(Bytes(pe.bytes().begin(), pe.bytes().begin() + static_cast<std::ptrdiff_t>(size)));
        camellia_record record;
        EXPECT_EQ(camellia_record_from_pe_image(image.data(), size, &record), CAMELLIA_RECORD_MALFORMED)
            << "mapped " << size << " of " << pe.bytes().size() << " bytes";
    }
}

// --- The library this program loaded ------------------------------------------

int function_of_this_program() { return 1; }

// The build's own settings, for the record of the library it built.
#ifndef CAMELLIA_RECORD_TEST_CONFIGURED
#error "the build defines CAMELLIA_RECORD_TEST_CONFIGURED and CAMELLIA_RECORD_TEST_CHOOSES"
#endif

TEST(LoadedRecord, TheLibrarysRecordIsFoundFromAnExport) {
    camellia_record record;
    ASSERT_EQ(camellia_record_of_loaded(reinterpret_cast<const void *>(&Camellia_Encrypt), &record),
              CAMELLIA_RECORD_FOUND);
    EXPECT_EQ(record.version_major, static_cast<uint32_t>(CAMELLIA_VERSION_MAJOR));
    EXPECT_EQ(record.version_minor, static_cast<uint32_t>(CAMELLIA_VERSION_MINOR));
    EXPECT_EQ(record.version_patch, static_cast<uint32_t>(CAMELLIA_VERSION_PATCH));
    EXPECT_STREQ(record.configured, CAMELLIA_RECORD_TEST_CONFIGURED);
    ASSERT_GE(record.path_count, 1u);
    EXPECT_EQ(record.choice != nullptr, CAMELLIA_RECORD_TEST_CHOOSES != 0);
    if (!record.choice) {
        EXPECT_EQ(record.path_count, 1u) << "a build that does not choose holds the one path it takes";
        return;
    }
    // After a first call the slot holds one of the recorded tables.
    uint8_t table[CAMELLIA_TABLE_SIZE] = {}, block[CAMELLIA_BLOCK_SIZE] = {};
    Camellia_Encrypt(128, block, table, block);
    const void *chosen = *record.choice;
    bool recorded = false;
    for (std::size_t i = 0; i < record.path_count; ++i) recorded = recorded || record.paths[i].entries == chosen;
    EXPECT_TRUE(recorded) << "the library's choice is none of the tables its record names";
}

// This program has notes of its own (on ELF) or sections (PE), and no record.
TEST(LoadedRecord, ThisProgramHasNone) {
    camellia_record record;
    EXPECT_EQ(camellia_record_of_loaded(reinterpret_cast<const void *>(&function_of_this_program), &record),
              CAMELLIA_RECORD_ABSENT);
}

TEST(LoadedRecord, MemoryOfNoObjectIsNone) {
    // Large enough that the allocator maps it apart from every object.
    const std::vector<uint8_t> heap(1 << 22);
    camellia_record record;
    EXPECT_EQ(camellia_record_of_loaded(heap.data() + heap.size() / 2, &record), CAMELLIA_RECORD_NO_OBJECT);
}

} // namespace
