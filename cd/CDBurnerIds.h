// String ids of the burner, the medium wait and the eraser.
#pragma once

#include "platform/win/WinTypes.h"

// Ids for LoadResString and AfxMessageBox. The burner fills the strings for IDS_CD_BURN_ERROR,
// IDS_CD_PREPARATION_FAILED, IDS_CD_PREPARED_UNREADABLE, IDS_CD_TRACK_DAMAGED and
// IDS_CD_BURN_DONE_IMAGE through FormatText, so they take arguments.
constexpr UINT IDS_CD_NO_SPACE = 151;
constexpr UINT IDS_CD_SPEED = 392;
constexpr UINT IDS_CD_STATUS_INIT = 420;
constexpr UINT IDS_CD_STATUS_REPAIR = 422;
constexpr UINT IDS_CD_STATUS_LEAD_IN = 423;
constexpr UINT IDS_CD_STATUS_WRITING = 424;
constexpr UINT IDS_CD_STATUS_LEAD_OUT = 425;
// Filled with the error code, and the burner appends a reason after a blank line.
constexpr UINT IDS_CD_BURN_ERROR = 426;
constexpr UINT IDS_CD_NO_RECORDER = 427;
constexpr UINT IDS_CD_BUFFER_UNDERRUN = 428;
constexpr UINT IDS_CD_INSERT_RW = 587;
constexpr UINT IDS_CD_NOTHING_TO_BURN = 3370;
constexpr UINT IDS_CD_TOO_MANY_TRACKS = 3371;
constexpr UINT IDS_CD_TRACKS_LEFT_OUT = 3372;
constexpr UINT IDS_CD_PREPARATION_FAILED = 3373;
constexpr UINT IDS_CD_PREPARED_UNREADABLE = 3374;
constexpr UINT IDS_CD_IMAGE_INSERT_BLANK = 3375;
constexpr UINT IDS_CD_IMAGE_INSERT_RW = 3376;
constexpr UINT IDS_CD_BURN_DONE = 3377;
constexpr UINT IDS_CD_BURN_DONE_IMAGE = 3378;
constexpr UINT IDS_CD_TRACK_DAMAGED = 3379;
