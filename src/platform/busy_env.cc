#include "platform/busy_env.h"

#include <atomic>

namespace kfx {

namespace {
std::atomic<BusyWaitReport> g_report{nullptr};
}  // namespace

void SetBusyWaitReport(BusyWaitReport report) { g_report.store(report); }

void BusyEnv::Report(const std::string& what, int tries, const Status& last) {
  const BusyWaitReport report = g_report.load();
  if (report != nullptr) report(what, tries, last);
}

Status BusyEnv::ReadFile(const std::string& path, std::string* data) {
  return Retried(path, [&] { return base()->ReadFile(path, data); });
}

Status BusyEnv::WriteFileAtomic(const std::string& path, const std::string& data, bool sync,
                                ReplaceCheck* check) {
  return Retried(path, [&] { return base()->WriteFileAtomic(path, data, sync, check); });
}

Status BusyEnv::SyncFiles(const std::vector<std::string>& paths) {
  return Retried("files to sync", [&] { return base()->SyncFiles(paths); });
}

Status BusyEnv::CreateNewFile(const std::string& path, const std::string& data) {
  return Retried(path, [&] { return base()->CreateNewFile(path, data); });
}

Status BusyEnv::OpenForUpdate(const std::string& path, std::unique_ptr<UpdateFile>* file) {
  return Retried(path, [&] { return base()->OpenForUpdate(path, file); });
}

Status BusyEnv::StampFile(const std::string& path, FileStamp* stamp) {
  return Retried(path, [&] { return base()->StampFile(path, stamp); });
}

Status BusyEnv::RemoveFile(const std::string& path) {
  return Retried(path, [&] { return base()->RemoveFile(path); });
}

}  // namespace kfx
