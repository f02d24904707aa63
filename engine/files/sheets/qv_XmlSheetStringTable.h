// How the localisation string table reaches its files once the file layer runs: the file layer's own
// operations (archives, Windows-style paths in any case) and the SAX spreadsheet reader for its
// spreadsheets. Engine start-up installs this table right after it starts the file layer.
#pragma once

#include <memory>

#include "engine/system/locale/qv_StringTableFile.h"

// The table (valid for the whole process).
const qvStringTableFileIO* qv_XmlSheet_GetStringTableIO();
// Hands the table to the string table.
void qv_XmlSheet_InstallStringTableIO();
// Reads an XML spreadsheet through the SAX reader for the string table: its first worksheet's rows,
// each with its cells by column. Null when the file cannot be read.
std::unique_ptr<QV::IStringSheet> qv_XmlSheet_LoadStringSheet(const char* path);
