#pragma once
// Named, page-file-backed file mappings, the subset of the Windows calls the player uses.
// A mapping is a file in a per-user folder; it exists while some process holds it.
#include <cstddef>

// HANDLE, DWORD, BOOL, TRUE, FALSE and INVALID_HANDLE_VALUE come with the console layer.
#include "Windows.h"

typedef void* LPVOID;
typedef const char* LPCSTR;

// Page protections of a mapping.
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04

// Access rights of a view.
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Accepted for the call's shape only: every block is private to its user.
struct _SECURITY_ATTRIBUTES;
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Creates the named mapping, or opens it when a process holds it already (then the size is the
// existing one). Only hFile == INVALID_HANDLE_VALUE and a name are supported. Null on failure.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);

// Opens a named mapping that some process holds. Null when none does.
HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);

// Maps dwNumberOfBytesToMap bytes (0: all) from the offset, which must be page-aligned.
// The view keeps the mapping alive after its handle is closed. Null on failure.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     std::size_t dwNumberOfBytesToMap);

// FALSE for an address that is not the start of a view.
BOOL UnmapViewOfFile(const void* lpBaseAddress);

// Closes a mapping handle; FALSE for anything that is not an open one.
BOOL CloseHandle(HANDLE hObject);
