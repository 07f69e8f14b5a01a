#pragma once
// The numbers of the task dialog a run asks its confirmation with: the buttons
// it shows, its icon and the answer it returns. The format code asks in these
// numbers (FormatView::AskConfirmation); the windows and the console answer in them.

namespace bramlex::format {

// Buttons (flags, combined with |).
inline constexpr int kTdOk = 1;
inline constexpr int kTdYes = 2;
inline constexpr int kTdNo = 4;
inline constexpr int kTdCancel = 8;
inline constexpr int kTdRetry = 16;
inline constexpr int kTdClose = 32;

// Icons.
inline constexpr int kTdIconInformation = 81;
inline constexpr int kTdIconWarning = 84;
inline constexpr int kTdIconError = 98;
inline constexpr int kTdIconQuestion = 99;

// The answer: the button pressed.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdClose = 3;  // Close, or Abort in the fallback dialog
inline constexpr int kIdRetry = 4;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

}  // namespace bramlex::format
