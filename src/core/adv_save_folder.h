// The choice of the save folder: beside the game by default, where an installer's INI says, or
// under the user's documents when the game runs from a disc or a system folder.
#pragma once

#include <cstdint>

struct SaveFolderPath {
    char szExeFolder[260];
    char szCompanyFolder[260];
    char szSecondFolder[260];
    char szExecutableName[260];
    char szProductName[260];
};

class CSaveFolder {
public:
    // Copies the record and resolves the folder at once.
    explicit CSaveFolder(const SaveFolderPath* record, bool skipInstallerIni = false);
    virtual ~CSaveFolder();
    CSaveFolder(const CSaveFolder&) = delete;
    CSaveFolder& operator=(const CSaveFolder&) = delete;

    const char* GetPath() const { return m_szPath; }
    void SetPath(const char* path);
    int32_t GetDriveType() const { return m_nDriveType; }
    int32_t GetMode() const { return m_nMode; }  // 0 beside the game, 1 documents, 2 installer INI
    const char* GetExeFolder() const { return m_lpRecord->szExeFolder; }
    const char* GetCompanyFolder() const { return m_lpRecord->szCompanyFolder; }
    const char* GetSecondFolder() const { return m_lpRecord->szSecondFolder; }
    const char* GetExecutableName() const { return m_lpRecord->szExecutableName; }
    const char* GetProductName() const { return m_lpRecord->szProductName; }

private:
    void Resolve(bool skipInstallerIni);
    void TakeDocumentsPath();
    bool IsSystemFolder() const;

    char m_szPath[520];
    int32_t m_nDriveType;
    int32_t m_nMode;
    SaveFolderPath* m_lpRecord;
};

// Chooses the folder into SaveDir and tells the player once when it moves under the documents.
void AdvSaveFolderSelect(const char* exeFolder, uint32_t skipInstallerIni);
