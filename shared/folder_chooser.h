#pragma once

class QWidget;

// The smallest buffer chooseFolder takes, in characters: the longest folder path it hands back is
// one shorter.
constexpr int FolderBufferLength = 260;

// Lets the operator pick a folder, starting at startFolder (the current folder when empty).
// buffer must hold at least FolderBufferLength characters (length counts characters); it is
// cleared first. True when a folder was chosen and fits the buffer, which then holds its path; false on
// cancel, on a refused buffer, or when the path would not fit (the buffer then stays empty).
bool chooseFolder(QWidget* owner, const wchar_t* startFolder, wchar_t* buffer, int length);
