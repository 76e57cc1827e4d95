// Class identifiers of the engine's built-in effects. Chain files, multitrack projects
// and presets store them: never change one.
#pragma once

#include "platform/win/ComTypes.h"

// Each identifier is an inline constexpr variable that MakeGuid builds from its braced text at
// compile time, so every file that includes this header shares one definition, and a stored chain,
// project or preset names this effect only by these exact 16 bytes.
inline constexpr CLSID CLSID_Volume = MakeGuid("{C3DECBF7-DF74-419A-A471-68AA7387AC18}");
inline constexpr CLSID CLSID_VolumeCurve = MakeGuid("{22302789-7D13-45B1-86E9-17927B382025}");
inline constexpr CLSID CLSID_Fades = MakeGuid("{29B42488-1C13-4DAF-9943-3FABD9CE8651}");
inline constexpr CLSID CLSID_ChannelMix = MakeGuid("{E248C7E1-63FC-4788-B75E-E205669CF3EF}");
inline constexpr CLSID CLSID_DynamicsProcessor = MakeGuid("{1BCA1B58-97C8-49BD-989D-ED1A075A2809}");
inline constexpr CLSID CLSID_Limiter = MakeGuid("{DD67B387-7FE9-44B8-9F61-2BA273B771D0}");
inline constexpr CLSID CLSID_MultibandCompressor = MakeGuid("{403E2177-6F2E-42DC-9C3F-BE51A3F4D6EF}");
inline constexpr CLSID CLSID_Echo = MakeGuid("{1C2E4A4D-2BD6-45F9-985B-D69D837DDC16}");
inline constexpr CLSID CLSID_Reverb = MakeGuid("{C844657A-6524-4500-A5FE-732E107F062B}");
// A class of its own: its identifier differs from CLSID_Reverb's, so stored data that names one of
// the two does not name the other.
inline constexpr CLSID CLSID_ConvolutionReverb = MakeGuid("{96C2489F-D65D-445C-A600-5C134868FB46}");
inline constexpr CLSID CLSID_Flanger = MakeGuid("{221BDA5A-2D53-4115-9115-30320B742F44}");
inline constexpr CLSID CLSID_Chorus = MakeGuid("{4AB3E663-6BAD-4EDC-9C81-4F42ECBF1643}");
inline constexpr CLSID CLSID_Distortion = MakeGuid("{388C79D4-39B3-48BB-8B32-893846144F25}");
inline constexpr CLSID CLSID_Harmonizer = MakeGuid("{B6C95EF3-52AC-464D-9C99-0891BF4B274F}");
inline constexpr CLSID CLSID_Transpose = MakeGuid("{1D7A805A-FBBE-4C33-AFE3-A25813006F46}");
inline constexpr CLSID CLSID_TimeStretch = MakeGuid("{FE722778-D5F2-4185-A313-E60D46D09A64}");
inline constexpr CLSID CLSID_ToneGenerator = MakeGuid("{823A8CB3-ACED-41C5-8AFA-6DA0387A3863}");
inline constexpr CLSID CLSID_Equalizer = MakeGuid("{232E9A6A-84D2-42A5-A26E-C2FE8C1D75C3}");
inline constexpr CLSID CLSID_StereoWidener = MakeGuid("{02F6BF61-358C-4022-B4C9-88415808B596}");
inline constexpr CLSID CLSID_PhonoFilter = MakeGuid("{012B5395-767B-42D1-9193-26B2E45A6949}");
inline constexpr CLSID CLSID_HighFrequencySynthesis = MakeGuid("{2BF5FA38-DA59-4ABA-BD96-4C2AF9DC9782}");
// The restoration tools: click and crackle removal, declipping, noise reduction.
inline constexpr CLSID CLSID_Snapstil = MakeGuid("{3783100F-3682-7C31-C77C-08FEAE9189A1}");
// Each braced text here must stay distinct from every other one in this list, since two effects
// with one identifier could not be told apart in a stored chain or preset.
inline constexpr CLSID CLSID_Peakmend = MakeGuid("{16B2B061-92C2-5F9B-CB5F-2DB5FE212B07}");
inline constexpr CLSID CLSID_Quietra = MakeGuid("{B8A8B111-EE12-9F69-F1AC-CB7A0FA1A74F}");

// The generic page that shows any built-in effect's parameter table.
inline constexpr CLSID CLSID_EffectParameterPage = MakeGuid("{26158EF7-D24F-4344-AE5B-A314C0118BF1}");
// The volume curve's curve editor.
inline constexpr CLSID CLSID_VolumeCurvePage = MakeGuid("{B7C748CB-E64F-4E34-868B-FB7C5A8409B7}");
