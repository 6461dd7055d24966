// `filtrace node add N --from M`: a node of the BBS made from another one,
// its own folder and files moved to its number, optionally with its line.
#pragma once

#include <string>
#include <vector>

// The BBS tree as the door finds it, for the sysop's tools: the DOS name of
// a node's CONFIG (from VELDAN), and DOS paths on the host.
std::string ConfigDosPath(int node);
// The host path of a DOS path; false with the problem, naming the
// DOS_DRIVE_<L> setting that the path goes through.
bool HostPathOf(const std::string& dosPath, std::string& hostPath, std::string& problem);
// Why the door finds no CONFIG for its first parameter as typed, naming the
// drive's setting and the host path; empty when it is there.
std::string MissingConfigHint(const std::string& param);
// The words of a text line as the BBS's readers split it (blanks).
std::vector<std::string> LineWords(const std::string& line);
// A text file's lines without their CR LF or LF.
std::vector<std::string> TextLines(const std::string& data);
// Each directory named by the conference lines of a CONFCFG file's text,
// up to its first empty line, as the door reads it.
std::vector<std::string> ConferenceDirs(const std::string& confcfg);

// `filtrace node ...` with the words after "node"; the exit code.
int NodeCommand(const std::vector<std::string>& args);
