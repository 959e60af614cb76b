// The coding reference's answers across the boundary: release, chapters, acts and the
// act sheet, copied field by field in the reference's order.
#pragma once

#include "api/records.h"
#include "modules/procedure_log/domain/reference/act_reference.h"

namespace interop::reference {

namespace ref = ::procedure_log::domain::reference;

api::ReferenceInfo info_to(const ref::ReferenceInfo& info);
api::ReferenceUpdate update_to(const ref::ReferenceUpdate& update);
api::ReferenceChapter chapter_to(const ref::ReferenceChapter& chapter);
api::ReferenceAct act_to(const ref::ReferenceAct& act);
api::ReferenceChapterListing listing_to(const ref::ChapterListing& listing);
api::ReferenceActDetails details_to(const ref::ActDetails& details);
api::TariffGrid grid_to(const ref::TariffGrid& grid);
api::CompanionAct companion_to(const ref::CompanionAct& companion);
std::vector<api::CompanionAct> companions_to(const std::vector<ref::CompanionAct>& companions);

}  // namespace interop::reference
