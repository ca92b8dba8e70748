#include "svc/rx/doctors.h"

#include "base/limits.h"
#include "base/text.h"
#include "db/clock.h"

namespace tillane {

Doctor decode_doctor(const Json& v) {
  RecordReader r(v, "Doctor", {"id", "name", "specialty", "clinic", "registrationNo", "phone"});
  Doctor d;
  d.id = r.opt_text("id");
  d.name = r.text("name");
  d.specialty = r.opt_text("specialty");
  d.clinic = r.opt_text("clinic");
  d.registration_no = r.opt_text("registrationNo");
  d.phone = r.opt_text("phone");
  return d;
}

void check_doctor(const Doctor& d) {
  if (trim(d.name).empty()) fail_invalid("Add the doctor's name.");
  if (!text_within(d.name, kMaxNameLength)) fail_invalid(too_long("The doctor's name", kMaxNameLength));
  for (const auto* field : {&d.specialty, &d.clinic, &d.registration_no, &d.phone})
    if (!text_within(*field, kMaxNameLength)) fail_invalid(too_long("Each field of a doctor", kMaxNameLength));
}

std::vector<Doctor> list_doctors(db::Db& db) {
  auto& st = db.cached(
      "SELECT id, name, specialty, clinic, registration_no, phone FROM doctors ORDER BY name COLLATE NOCASE");
  std::vector<Doctor> out;
  while (st.step())
    out.push_back(Doctor{st.opt_text(0), st.text(1), st.opt_text(2), st.opt_text(3), st.opt_text(4), st.opt_text(5)});
  return out;
}

std::string save_doctor(db::Db& db, const Doctor& d) {
  check_doctor(d);
  std::string id = d.id.value_or(new_id());
  std::string now = now_rfc3339();
  db.run(R"sql(INSERT INTO doctors (id, name, specialty, clinic, registration_no, phone, created_at, updated_at)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)
ON CONFLICT(id) DO UPDATE SET name = excluded.name, specialty = excluded.specialty, clinic = excluded.clinic,
  registration_no = excluded.registration_no, phone = excluded.phone, updated_at = excluded.updated_at)sql",
         id, trim(d.name), trim_opt(d.specialty), trim_opt(d.clinic), trim_opt(d.registration_no), trim_opt(d.phone),
         now);
  return id;
}

Json doctors_json(const std::vector<Doctor>& list) {
  Json a = Json::array();
  for (const auto& d : list) {
    Json o = Json::object();
    o["id"] = json_or_null(d.id);
    o["name"] = d.name;
    o["specialty"] = json_or_null(d.specialty);
    o["clinic"] = json_or_null(d.clinic);
    o["registrationNo"] = json_or_null(d.registration_no);
    o["phone"] = json_or_null(d.phone);
    a.push_back(std::move(o));
  }
  return a;
}

}  // namespace tillane
