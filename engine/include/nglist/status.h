// The engine's result codes. Every failure sets one of these where it is found;
// callers only pass the failure up. 10000 + n is an argument error of command number n,
// 10000 + 100 * a + b a forbidden combination of the commands or file types a < b,
// 600 + s a status s of the indexed-record manager.
#pragma once

#include <cstdint>

namespace engine {

using SortStatus = uint16_t;

namespace Status {
inline constexpr SortStatus kOk = 0;
inline constexpr SortStatus kNoRecordLeft = 1;  // record-level entry: the sort is finished
// Errors inside a list of the command text.
inline constexpr SortStatus kListPosition = 202;   // field number or position missing, bad or 0
inline constexpr SortStatus kListLength = 203;     // length missing or malformed
inline constexpr SortStatus kListDataType = 204;   // data type missing or unknown
inline constexpr SortStatus kListOperator = 205;   // relational operator missing/unknown/CO misuse
inline constexpr SortStatus kListTooMany = 206;    // too many elements, or the text ends inside
inline constexpr SortStatus kListOperand = 207;    // operand or literal missing, too long, bad
inline constexpr SortStatus kListConnector = 208;  // a word after a test that is no connector
inline constexpr SortStatus kListOrder = 209;      // order missing or neither A nor D
inline constexpr SortStatus kUnknownCommand = 201;
// Run-time failures of the phases.
inline constexpr SortStatus kOutputOpen = 210;
inline constexpr SortStatus kOutputIsInput = 211;
inline constexpr SortStatus kNoOutputName = 212;
inline constexpr SortStatus kNoInputName = 213;
inline constexpr SortStatus kInputOpen = 214;
inline constexpr SortStatus kHeaderFileCreate = 215;
inline constexpr SortStatus kInputRead = 216;
inline constexpr SortStatus kInputShorterThanHeader = 217;
inline constexpr SortStatus kHeaderFileWrite = 218;
inline constexpr SortStatus kHeaderFileWriteShort = 219;
inline constexpr SortStatus kInputClose = 220;
inline constexpr SortStatus kHeaderClose = 221;
inline constexpr SortStatus kNoMemory = 222;
inline constexpr SortStatus kStaticAreaSmall = 223;
inline constexpr SortStatus kConfiguredAreaSmall = 224;
inline constexpr SortStatus kMemoryTooSmall = 225;
inline constexpr SortStatus kInputSeekHeader = 227;
inline constexpr SortStatus kEnvironment = 228;  // DOS version below 2, or the handle probe fails
inline constexpr SortStatus kMergeInputOpen = 229;
inline constexpr SortStatus kTooManyMergeInputs = 230;
inline constexpr SortStatus kMergeOutputClose = 231;
inline constexpr SortStatus kOutputWriteShort = 240;
inline constexpr SortStatus kOutputWrite = 241;
inline constexpr SortStatus kAltSeqMissing = 242;
inline constexpr SortStatus kFeWithoutReco = 243;
inline constexpr SortStatus kKeyoFieldReference = 244;
inline constexpr SortStatus kRecordTooLong = 245;
inline constexpr SortStatus kRecordLongerThanBuffer = 246;
inline constexpr SortStatus kOutfNoFixedLength = 247;
inline constexpr SortStatus kFileTypeUnknown = 248;
inline constexpr SortStatus kPcbKeyTooLong = 251;
inline constexpr SortStatus kTagFieldReference = 253;
inline constexpr SortStatus kTagRecordTooLong = 254;
inline constexpr SortStatus kMergeNeedsAddresses = 255;
inline constexpr SortStatus kHoldTooSmall = 256;
inline constexpr SortStatus kSumWithoutSort = 257;
inline constexpr SortStatus kRecordLevelFunction = 260;
inline constexpr SortStatus kRecordLevelInactive = 261;
inline constexpr SortStatus kRecordLevelOrder = 262;
inline constexpr SortStatus kOperatorBreak = 299;
inline constexpr SortStatus kHeaderCopyOpen = 301;
inline constexpr SortStatus kHeaderCopyRead = 302;
inline constexpr SortStatus kHeaderCopyWrite = 303;
inline constexpr SortStatus kHeaderCopyClose = 304;
inline constexpr SortStatus kOutputCloseInMemory = 307;
inline constexpr SortStatus kMergeRename = 310;
inline constexpr SortStatus kMergeInputClose = 311;
inline constexpr SortStatus kWorkFileDelete = 312;
inline constexpr SortStatus kMergeRead = 313;
inline constexpr SortStatus kOutputRecordTooLong = 315;
inline constexpr SortStatus kImpossibleMemoryGrant = 316;
inline constexpr SortStatus kMemoryFree = 317;
inline constexpr SortStatus kHeaderCountWrite = 319;
inline constexpr SortStatus kHeaderFileDelete = 320;
inline constexpr SortStatus kEndMarkWrite = 321;
inline constexpr SortStatus kInputSeekBack = 322;
inline constexpr SortStatus kBadSpecialItem = 323;
inline constexpr SortStatus kFtxNoCrLf = 324;
inline constexpr SortStatus kFtxRecordNoCrLf = 325;
inline constexpr SortStatus kTooFewHandles = 330;
inline constexpr SortStatus kTagSeek = 333;
inline constexpr SortStatus kTagReread = 334;
inline constexpr SortStatus kEmsMap = 340;
inline constexpr SortStatus kEmsSetup = 341;
inline constexpr SortStatus kNoStorageChunk = 342;
inline constexpr SortStatus kTableDoesNotFit = 343;
inline constexpr SortStatus kEmsRelease = 344;
inline constexpr SortStatus kEmsRestoreMap = 345;
inline constexpr SortStatus kEmsMapSize = 346;
inline constexpr SortStatus kEmsSaveMap = 348;
inline constexpr SortStatus kAppendSeek = 351;
inline constexpr SortStatus kRecordManagerBase = 600;  // + the manager's own status
inline constexpr SortStatus kRecordManagerMissing = 620;
inline constexpr SortStatus kCommandArgumentBase = 10000;  // + command number
inline constexpr SortStatus kTagTwoInputs = 10120;
inline constexpr SortStatus kRecordLevelSortOutrec = 11517;
// The record-level entry (17) with a duplicate command (52) but without SORT.
inline constexpr SortStatus kRecordLevelDupWithoutSort = 11752;
inline constexpr SortStatus kSumWithDuplicates = 15255;
}  // namespace Status

// 10000 + n: an error in the arguments of command number n.
constexpr SortStatus ArgumentError(uint16_t command_number) {
  return static_cast<SortStatus>(Status::kCommandArgumentBase + command_number);
}
// 10000 + 100 * a + b: the forbidden combination of the members numbered a < b.
constexpr SortStatus CombinationError(uint16_t a, uint16_t b) {
  return static_cast<SortStatus>(Status::kCommandArgumentBase + 100 * a + b);
}

}  // namespace engine
