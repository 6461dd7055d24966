// The BBS's record files for the sysop: `filtrace records show FILE` lists a
// record field by field, `filtrace records set FILE FIELD=VALUE...` changes
// fields, both through the kit's field tables (kit/records/record_fields.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/records/record_fields.h"

// The layout of a record file by its name: CONFIG.<n>, VELDOOR.<n>,
// SXDOOR.<n>, NODE.<n>, UPLOAD.DAT, DOWNLOAD.DAT (case-blind, any folder);
// or by the kind named: config, door, node, transfer. Null when neither tells.
const RecordLayout* LayoutOfFile(std::string_view path);
const RecordLayout* LayoutOfKind(std::string_view kind);

// A field by name, entries of an array as Name[k] (k from 1); entry is 0 for
// a plain field. Null when the record has no such field.
const RecordField* FindField(const RecordLayout& layout, std::string_view name, int& entry);
// The names that FindField takes, for a sysop's message.
std::string FieldNames(const RecordLayout& layout);

// The field's value in the record as the sysop reads and writes it: a text
// in quotes with its CP437 as UTF-8, a byte below 32 as \xNN; a number in
// decimal.
std::string FieldValue(const RecordField& field, int entry, const uint8_t* record);
// Stores value into the field, or gives the problem (with the values the
// field takes) and leaves the record as it was. A text longer than the field
// is cut to it, and note says so.
bool SetField(const RecordField& field, int entry, uint8_t* record, std::string_view value,
              std::string& problem, std::string& note);

// The byte offset of a field's entry (0 for a plain field).
size_t FieldOffset(const RecordField& field, int entry);

// A record file read whole and written back beside it, as NODE.<node> is.
// The path is a host path, or a DOS path (C:\VELDAN\CONFIG.1) mapped through
// DOS_DRIVE_<L>. False with the problem for the sysop.
bool ReadRecordFile(const std::string& path, std::string& hostPath, std::vector<uint8_t>& bytes,
                    std::string& problem);
bool WriteRecordFile(const std::string& hostPath, const std::vector<uint8_t>& bytes,
                     std::string& problem);

// `filtrace records ...` with the words after "records"; the exit code.
int RecordsCommand(const std::vector<std::string>& args);
