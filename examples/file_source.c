// For fseeko() and ftello() with 64-bit offsets, on 32-bit systems too.
#define _FILE_OFFSET_BITS 64
#define _POSIX_C_SOURCE 200809L

#include "file_source.h"

#include <errno.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "elementary_source.h"

typedef struct FileSource {
    ElementarySource base;
    FILE* file;
    int readError;
} FileSource;

static size_t readFile(ElementarySource* base, uint64_t offset, uint8_t* bytes, size_t size) {
    FileSource* source = (FileSource*)base;
    errno = 0;
    const size_t got =
        fseeko(source->file, (off_t)offset, SEEK_SET) == 0 ? fread(bytes, 1, size, source->file) : 0;
    if (got < size) source->readError = errno ? errno : EIO;
    return got;
}

/// -1 on failure. The trial read turns away a directory, which can be opened and measured.
static off_t lengthOf(FILE* file) {
    if (fseeko(file, 0, SEEK_SET) != 0 || (fgetc(file) == EOF && ferror(file))) return -1;
    return fseeko(file, 0, SEEK_END) == 0 ? ftello(file) : -1;
}

/// Pipes and sockets can't be read at any offset, and opening a pipe that nobody writes to waits for ever.
static bool isPipe(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return false;  // fopen() tells why
#ifdef S_ISSOCK
    if (S_ISSOCK(status.st_mode)) return true;
#endif
    return S_ISFIFO(status.st_mode);
}

SourceInterface* fileSourceOpen(const char* path) {
    if (isPipe(path)) {
        errno = ESPIPE;
        return NULL;
    }
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;

    const off_t length = lengthOf(file);
    FileSource* source = length < 0 ? NULL : calloc(1, sizeof *source);
    if (!source) {
        const int reason = errno;
        fclose(file);
        errno = reason;
        return NULL;
    }
    elementarySourceInit(&source->base, readFile, (uint64_t)length);
    source->file = file;
    return &source->base.slots;
}

int fileSourceClose(SourceInterface* source) {
    FileSource* self = (FileSource*)source;
    if (!self) return 0;
    const int readError = self->readError;
    fclose(self->file);
    free(self);
    return readError;
}
