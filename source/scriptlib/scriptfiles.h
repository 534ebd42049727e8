#pragma once

#include <string>
#include <vector>

// Script file access through the engine's file layer. Every file a script
// state reads or writes (loadfile, dofile, require, io) goes through the
// stream operations installed here, on the data mount "DEV".

// Installs the file layer's stream operations into the interpreter (once per
// process, before any script state runs; the file layer must be initialised
// before a script opens a file).
void InstallScriptFileLayer();

// Every script state that may open files is counted from its start to its
// close. When the last one closes, the files scripts left open (a finaliser
// taken away, a metatable changed) are closed, with one log line: nothing a
// script does keeps a file-layer handle open past its state.
void BeginScriptState();
void EndScriptState();

// Whether a script-given path stays inside its area (reads may reach one level
// above their start, writes none).
bool IsScriptPathAllowed(const char* path, bool forWrite);

// Whole-file read through the file layer (binary). False when the file is not
// ready (missing or unreadable).
bool ReadWholeScriptFile(const char* path, std::string& out);
// Whether a stream open of the path on "DEV" finds it.
bool ScriptFileExistsOnDataMount(const char* path);

// The working folder as scripts see it (CWD, chunk names): at most 260
// characters, no trailing separator; empty when it cannot be read.
std::string GetScriptWorkingFolder();

// The sub-folders of a folder of the disk (not the file layer), in the order
// the system lists them, without names that begin with '.'; empty when the
// folder cannot be listed. The mod listing reads "../mods" with it.
std::vector<std::string> GetSubfolderNames(const std::string& path);
