#pragma once

// Every text the bot list's Status column shows.
namespace Status {
inline constexpr char NotConnected[] = "Not Connected";
inline constexpr char ConnectingBNLS[] = "Connecting to BNLS";
inline constexpr char ConnectingBNCS[] = "Connecting to BNCS";
inline constexpr char ConnectingSOCKS[] = "Connecting to SOCKS";
inline constexpr char ConnectedBNLS[] = "Connected to BNLS";
inline constexpr char ConnectedBNCS[] = "Connected to BNCS";
inline constexpr char ConnectedSOCKS[] = "Connected to SOCKS";
inline constexpr char SOCKSRejected[] = "SOCKS Rejected";
inline constexpr char NoHashFolder[] = "No hash folder";
inline constexpr char MissingHashFilesCmd[] = "Missing hash files";
inline constexpr char MissingHashFolder[] = "Missing Hash Folder";
inline constexpr char MissingHashFiles[] = "Missing Hash Files";
inline constexpr char Disconnected[] = "Disconnected";
inline constexpr char InvalidGameVersion[] = "Invalid Game Version";
inline constexpr char OldGameVersion[] = "Old Game Version";
inline constexpr char IncorrectKey[] = "Incorrect Key";
inline constexpr char KeyInUseBy[] = "Key in use by: ";
inline constexpr char KeyBanned[] = "Key Banned";
inline constexpr char BadKeyForProduct[] = "Bad Key for Product";
inline constexpr char IncorrectPassword[] = "Incorrect Password";
// The server's other definite refusals: the logon ends and waits for the user.
inline constexpr char CheckRefused[] = "Check Refused";
inline constexpr char LogonRefused[] = "Logon Refused";
inline constexpr char NoSuchAccount[] = "No Such Account";
inline constexpr char AccountNotCreated[] = "Account Not Created";
inline constexpr char InChannel[] = "In Channel";
} // namespace Status
