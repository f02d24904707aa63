/*
 * Builds one record of the statistics table in a single constructor, which looks up the texts and
 * then announces the statistic to the platform; a string table or service that isn't there is
 * skipped, and the record is still made.
 */
#include "game/profile/StatObject.h"

#include "engine/services/qv_ServicesProvider.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringCase.h"

StatObject::StatObject(std::int32_t textMode, bool cumulative_, const std::string& key_, std::int32_t id_,
                       std::int32_t group_, std::string name_, StatRowMaker rowMaker_, StatTickerMaker tickerMaker_)
    : name(std::move(name_)),
      key(key_),
      rowMaker(std::move(rowMaker_)),
      tickerMaker(std::move(tickerMaker_)),
      cumulative(cumulative_),
      group(group_),
      id(id_) {
    if (textMode == kStatTextsBuilt) {
        if (QV::StringTable* table = QV::StringTable::GetInstance()) {
            std::string tag = "FE_STAT_" + key;
            // Only the tag is raised, so the suffix added below must be upper case already: key
            // "play_time" gives "FE_STAT_PLAY_TIME_TICKER".
            qv_String_ToUpper(tag);
            displayName = table->GetStringFromLocTag(tag.c_str());
            const std::u16string* ticker = nullptr;
            if (table->FindString((tag + "_TICKER").c_str(), &ticker) && ticker) tickerTemplate = *ticker;
        }
    }
    using QV::PlatformDependentServices::ServicesProvider;
    using QV::PlatformDependentServices::StatisticsService;
    StatisticsService* service = nullptr;
    // Runs whatever the text mode, and passes the name, not the key.
    if (ServicesProvider* provider = ServicesProvider::GetInstance(); provider && provider->GetStatisticsService(&service) && service)
        service->RegisterStat(name, id);
}
