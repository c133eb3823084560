-- The system administrator's saves of a record read earlier: a users record's schools, a user's name, username,
-- role and status, a school's own fields. Each is decided under the record's lock, so two administrators at once, a
-- double click or a retry never write over each other:
--
--   sefta_admin_user_schools_change_v1(user, add, remove)  schools added to or removed from a manager's or a
--                                                          monitor's lists, one by one, on the lists as stored
--   sefta_admin_user_save_changes_v1(user, changes, read)  the keys the user form changed and the values it read
--   sefta_admin_manager_save_v1(user, changes, read, school read, school)
--                                                          the managers page's edit: the changed name keys as
--                                                          above and a move of the manager's school in the lists
--   sefta_admin_manager_delete_v1(user, uid)              the managers page's delete: the schools' links to the
--                                                          manager and the account in one transaction
--   sefta_admin_school_save_changes_v1(school, changes, read, with)
--                                                          the keys the school dialog or page changed and the
--                                                          values it read; `with` (the saving account) is written
--                                                          where it differs, never judged
--
-- A checked save refuses the whole save with 40001 when a key it changes no longer holds the value read for it
-- (someone changed it since), leaves every key it was not sent alone, and skips a key already holding the value
-- sent: a retry or a double click answers {written: false} and writes nothing. Only an active system administrator
-- calls them (the rules of users and schools let nobody else write these keys).

-- A checked merge of p_changes into the live record at p_path (the caller has checked the keys and their values).
-- p_read: the values read for the keys (a key the record did not hold: null or absent). p_with: keys never judged
-- (who saved), written where they differ from what is stored. Answers {written}; refuses with p_stale when a key changed since it was read,
-- with p_gone when the record is gone.
CREATE OR REPLACE FUNCTION sefta_private.checked_record_save(p_path text, p_changes jsonb, p_read jsonb, p_with jsonb,
                                                             p_stale text, p_gone text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_stored jsonb;
  v_patch jsonb := '{}'::jsonb;
  v_key text;
  v_value jsonb;
BEGIN
  -- Every save of the record takes this lock first, so the look below and the write are one step.
  PERFORM pg_advisory_xact_lock(hashtextextended(p_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = p_path FOR UPDATE;
  IF v_stored IS NULL OR coalesce(v_stored -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = p_gone;
  END IF;
  -- The changed keys are judged as every save of a read copy is (sefta_private.read_copy_patch).
  v_patch := sefta_private.read_copy_patch(v_stored, p_changes, p_read, p_stale);
  FOR v_key, v_value IN SELECT e.key, e.value FROM jsonb_each(coalesce(p_with, '{}'::jsonb)) e LOOP
    CONTINUE WHEN coalesce(v_stored -> v_key, 'null'::jsonb) = v_value;
    v_patch := v_patch || jsonb_build_object(v_key, v_value);
  END LOOP;
  IF v_patch = '{}'::jsonb THEN
    RETURN jsonb_build_object('written', false);
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || v_patch || jsonb_build_object('updatedAt', sefta_private.iso_utc_text(now())),
         updated_at = now()
   WHERE d.path = p_path;
  RETURN jsonb_build_object('written', true);
END
$$;

-- The shape of a checked save's two maps: p_changes an object of the allowed keys, each value of its kind
-- ('string' or 'boolean'); p_read an object or null.
CREATE OR REPLACE FUNCTION sefta_private.checked_save_shape(p_changes jsonb, p_read jsonb, p_kinds jsonb, p_message text)
RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  PERFORM sefta_private.require_read_copy_shape(p_changes, p_read, ARRAY(SELECT jsonb_object_keys(p_kinds)), p_message);
  IF EXISTS (SELECT 1 FROM jsonb_each(p_changes) e WHERE jsonb_typeof(e.value) <> p_kinds ->> e.key) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = p_message;
  END IF;
END
$$;

-- Writes into the live record at p_path (read under its lock as p_stored) the keys of p_target whose value differs
-- from the stored one, and removes the keys of p_drop it holds; the record's updatedAt follows a write. Answers
-- whether anything was written.
CREATE OR REPLACE FUNCTION sefta_private.record_patch(p_path text, p_stored jsonb, p_target jsonb, p_drop text[])
RETURNS boolean
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
DECLARE
  v_patch jsonb := '{}'::jsonb;
  v_drop text[] := '{}'::text[];
  v_key text;
BEGIN
  FOR v_key IN SELECT jsonb_object_keys(coalesce(p_target, '{}'::jsonb)) LOOP
    CONTINUE WHEN coalesce(p_stored -> v_key, 'null'::jsonb) = p_target -> v_key;
    v_patch := v_patch || jsonb_build_object(v_key, p_target -> v_key);
  END LOOP;
  FOREACH v_key IN ARRAY coalesce(p_drop, '{}'::text[]) LOOP
    CONTINUE WHEN NOT p_stored ? v_key;
    v_drop := v_drop || v_key;
  END LOOP;
  IF v_patch = '{}'::jsonb AND cardinality(v_drop) = 0 THEN
    RETURN false;
  END IF;
  UPDATE public.sefta_documents d
     SET data = (d.data - v_drop) || v_patch || jsonb_build_object('updatedAt', sefta_private.iso_utc_text(now())),
         updated_at = now()
   WHERE d.path = p_path;
  RETURN true;
END
$$;

-- A users record's schools as pairs (an id and its name at the same place): a repeated id dropped with its name,
-- names beyond the ids kept once each, values that are not texts taken as their JSON text.
CREATE OR REPLACE FUNCTION sefta_private.user_school_pairs(p_stored jsonb, OUT ids text[], OUT names text[])
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_stored_ids jsonb;
  v_stored_names jsonb;
  v_id text;
  v_name text;
  v_i int;
BEGIN
  ids := '{}'::text[];
  names := '{}'::text[];
  v_stored_ids := CASE WHEN jsonb_typeof(p_stored -> 'schoolIds') = 'array' THEN p_stored -> 'schoolIds' ELSE '[]'::jsonb END;
  v_stored_names := CASE WHEN jsonb_typeof(p_stored -> 'schoolNames') = 'array' THEN p_stored -> 'schoolNames' ELSE '[]'::jsonb END;
  FOR v_i IN 0 .. jsonb_array_length(v_stored_ids) - 1 LOOP
    v_id := CASE WHEN jsonb_typeof(v_stored_ids -> v_i) = 'string' THEN v_stored_ids ->> v_i ELSE (v_stored_ids -> v_i)::text END;
    CONTINUE WHEN v_id = ANY (ids);
    ids := ids || v_id;
    IF v_i < jsonb_array_length(v_stored_names) THEN
      names := names || CASE WHEN jsonb_typeof(v_stored_names -> v_i) = 'string' THEN v_stored_names ->> v_i
                             ELSE (v_stored_names -> v_i)::text END;
    END IF;
  END LOOP;
  FOR v_i IN jsonb_array_length(v_stored_ids) .. jsonb_array_length(v_stored_names) - 1 LOOP
    v_name := CASE WHEN jsonb_typeof(v_stored_names -> v_i) = 'string' THEN v_stored_names ->> v_i ELSE (v_stored_names -> v_i)::text END;
    CONTINUE WHEN v_name = ANY (names);
    names := names || v_name;
  END LOOP;
END
$$;

-- Schools added to and removed from a manager's, a monitor's, a founder's or a reception account's lists (p_add,
-- p_remove: JSON lists of school ids). An added school must be a live school record; adding a school the lists hold,
-- or removing one they do not, changes nothing. A manager's and a monitor's lists stay pairs (an id and its name at
-- the same place, the added school with its label); a monitor is a monitor of these schools directly: its single
-- school, its owner fields and its scope follow the lists. A founder's and a reception account's names are those of
-- the live schools among the ids in the order of their pages' school list (sefta_private.oversight_school_names),
-- their single school is the one id when there is exactly one; a founder stays read-only, a reception account keeps
-- its other keys. Answers {written, schoolIds, schoolNames}.
-- The names of the live schools among p_ids in the order of the founders' (p_founder) or the reception accounts'
-- page school list: founders sort by name, else schoolName, else an empty text, as stored, and show name, else
-- schoolName, else "مدرسة", trimmed ("مدرسة" when that leaves nothing); reception accounts sort by and show name,
-- else schoolName, else "مدرسة", trimmed. Ties go by id. An id naming no live school has no name.
CREATE OR REPLACE FUNCTION sefta_private.oversight_school_names(p_ids text[], p_founder boolean) RETURNS text[]
LANGUAGE plpgsql STABLE SET search_path = '' AS $$
DECLARE
  v_names text[];
BEGIN
  SELECT coalesce(array_agg(CASE WHEN p_founder AND sefta_private.trim_ws(f.first) = '' THEN 'مدرسة'
                                 ELSE sefta_private.trim_ws(f.first) END
                            ORDER BY CASE WHEN p_founder THEN coalesce(f.raw, '') ELSE sefta_private.trim_ws(f.first) END
                                     COLLATE "C", f.id), '{}'::text[])
    INTO v_names
    FROM (SELECT d.document_id AS id,
                 CASE WHEN nullif(d.data -> 'name', 'null'::jsonb) IS NOT NULL THEN sefta_private.record_text(d.data, 'name')
                      WHEN nullif(d.data -> 'schoolName', 'null'::jsonb) IS NOT NULL THEN sefta_private.record_text(d.data, 'schoolName')
                 END AS raw,
                 coalesce(CASE WHEN nullif(d.data -> 'name', 'null'::jsonb) IS NOT NULL THEN sefta_private.record_text(d.data, 'name')
                               WHEN nullif(d.data -> 'schoolName', 'null'::jsonb) IS NOT NULL THEN sefta_private.record_text(d.data, 'schoolName')
                          END, 'مدرسة') AS first
            FROM public.sefta_documents d
           WHERE d.collection_path = 'schools' AND d.document_id = ANY (p_ids)
             AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) f;
  RETURN v_names;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_admin_user_schools_change_v1(p_user_id text, p_add jsonb, p_remove jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_path text;
  v_stored jsonb;
  v_role text;
  v_ids text[] := '{}'::text[];
  v_names text[] := '{}'::text[];
  v_id text;
  v_school jsonb;
  v_i int;
  v_target jsonb;
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF coalesce(sefta_private.trim_ws(p_user_id), '') = '' OR p_user_id LIKE '%/%' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المستخدم غير صالح';
  END IF;
  PERFORM sefta_private.require_list_changes(p_add, p_remove, 'قائمة المدارس غير صالحة');
  v_path := 'users/' || p_user_id;
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF v_stored IS NULL OR coalesce(v_stored -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المستخدم غير موجود';
  END IF;
  v_role := sefta_private.trim_ws(sefta_private.record_text(v_stored, 'role'));
  IF v_role IN ('investor', 'founder') AND sefta_private.users_record_is_founder(v_stored) THEN
    v_role := 'founder';
  ELSIF v_role = 'inquiry'
        OR (v_role = 'monitor'
            AND sefta_private.trim_ws(CASE WHEN nullif(v_stored -> 'accountType', 'null'::jsonb) IS NOT NULL
                                           THEN sefta_private.record_text(v_stored, 'accountType')
                                           ELSE sefta_private.record_text(v_stored, 'appRole') END) = 'inquiry') THEN
    v_role := 'inquiry';
  END IF;
  IF v_role NOT IN ('manager', 'monitor', 'founder', 'inquiry') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'ربط المدارس هنا لحسابات المدراء والمتابعة والمؤسسين والاستعلامات فقط';
  END IF;

  IF v_role IN ('founder', 'inquiry') THEN
    v_ids := sefta_private.text_list(v_stored -> 'schoolIds');
  ELSE
    SELECT pairs.ids, pairs.names INTO v_ids, v_names FROM sefta_private.user_school_pairs(v_stored) pairs;
  END IF;

  FOREACH v_id IN ARRAY sefta_private.text_list(p_remove) LOOP
    v_i := array_position(v_ids, v_id);
    CONTINUE WHEN v_i IS NULL;
    v_ids := v_ids[:v_i - 1] || v_ids[v_i + 1:];
    IF v_i <= cardinality(v_names) THEN
      v_names := v_names[:v_i - 1] || v_names[v_i + 1:];
    END IF;
  END LOOP;
  FOREACH v_id IN ARRAY sefta_private.text_list(p_add) LOOP
    CONTINUE WHEN v_id = ANY (v_ids);
    SELECT d.data INTO v_school FROM public.sefta_documents d
     WHERE d.path = 'schools/' || v_id AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    IF v_school IS NULL OR v_id LIKE '%/%' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرسة غير موجودة (حُذفت منذ فتح الصفحة؟)، أعد التحميل';
    END IF;
    v_ids := v_ids || v_id;
    v_names := v_names || sefta_private.school_label(v_school);
  END LOOP;

  IF v_role IN ('founder', 'inquiry') THEN
    v_names := sefta_private.oversight_school_names(v_ids, v_role = 'founder');
    v_target := jsonb_build_object('schoolIds', to_jsonb(v_ids), 'schoolNames', to_jsonb(v_names),
      'schoolId', CASE WHEN cardinality(v_ids) = 1 THEN v_ids[1] ELSE '' END,
      'schoolName', CASE WHEN cardinality(v_ids) = 1 AND cardinality(v_names) = 1 THEN v_names[1] ELSE '' END);
    IF v_role = 'founder' THEN
      v_target := v_target || '{"readOnly": true}'::jsonb;
    END IF;
  ELSE
    v_target := jsonb_build_object('schoolIds', to_jsonb(v_ids), 'schoolNames', to_jsonb(v_names));
  END IF;
  IF v_role = 'monitor' THEN
    v_target := v_target || jsonb_build_object(
      'schoolId', CASE WHEN cardinality(v_ids) = 1 THEN v_ids[1] ELSE '' END,
      'schoolName', CASE WHEN cardinality(v_ids) = 1 AND cardinality(v_names) >= 1 THEN v_names[1] ELSE '' END,
      'monitorInvestorId', '', 'monitorInvestorName', '', 'parentInvestorId', '', 'parentInvestorName', '',
      'monitorScopeType', 'directSchools', 'readOnly', true);
  END IF;
  RETURN jsonb_build_object('written', sefta_private.record_patch(v_path, v_stored, v_target, NULL),
                            'schoolIds', to_jsonb(v_ids), 'schoolNames', to_jsonb(v_names));
END
$$;

-- The user form's edit: p_changes the keys it changed of fullName, name, username, role (teacher, manager or
-- superAdmin: what the form offers) and isActive, p_read the values it read for them. A username in use by another
-- live account is refused; the protected administrator keeps its username, role and status.
CREATE OR REPLACE FUNCTION public.sefta_admin_user_save_changes_v1(p_user_id text, p_changes jsonb, p_read jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_path text;
  v_stored jsonb;
  v_changes jsonb := p_changes;
  v_username text;
  v_with jsonb := '{}'::jsonb;
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF coalesce(sefta_private.trim_ws(p_user_id), '') = '' OR p_user_id LIKE '%/%' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المستخدم غير صالح';
  END IF;
  PERFORM sefta_private.checked_save_shape(p_changes, p_read,
    '{"fullName": "string", "name": "string", "username": "string", "role": "string", "isActive": "boolean"}'::jsonb,
    'بيانات المستخدم غير صالحة');
  IF v_changes ? 'fullName' AND sefta_private.trim_ws(v_changes ->> 'fullName') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب الاسم الكامل';
  END IF;
  IF v_changes ? 'role' AND v_changes ->> 'role' NOT IN ('teacher', 'manager', 'superAdmin') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الحساب غير صالح';
  END IF;
  IF v_changes ? 'username' THEN
    v_username := lower(sefta_private.trim_ws(v_changes ->> 'username'));
    IF v_username = '' OR v_username ~ '\s' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم المستخدم لا يكون فارغاً ولا يحوي مسافات';
    END IF;
    v_changes := v_changes || jsonb_build_object('username', v_username);
  END IF;
  v_path := 'users/' || p_user_id;
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF v_stored IS NOT NULL AND coalesce(v_stored -> '_deleted', 'false'::jsonb) <> 'true'::jsonb THEN
    IF sefta_private.is_protected_admin_record(p_user_id, v_stored)
       AND EXISTS (SELECT 1 FROM jsonb_each(v_changes) e
                    WHERE e.key IN ('username', 'role', 'isActive')
                      AND coalesce(v_stored -> e.key, 'null'::jsonb) <> e.value) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مدير النظام محمي: لا يتغير اسم مستخدمه ولا دوره ولا حالته';
    END IF;
    IF v_username IS NOT NULL THEN
      -- Two saves of one new username at once: one takes it, the other is refused.
      PERFORM pg_advisory_xact_lock(hashtext('sefta.username:' || v_username));
      IF sefta_private.admin_username_taken(v_username, v_path) THEN
        RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'اسم المستخدم مستخدم سابقاً';
      END IF;
    END IF;
    IF sefta_private.record_text(v_stored, 'uid') = '' THEN
      v_with := jsonb_build_object('uid', p_user_id);
    END IF;
  END IF;
  RETURN sefta_private.checked_record_save(v_path, v_changes, p_read, v_with,
                                           'تغيّر حساب المستخدم منذ فتحه، أعد التحميل',
                                           'حُذف حساب المستخدم منذ فتحه، أعد التحميل');
END
$$;

-- A school's own fields, as the schools dialog and the add and edit page change them (texts; a name is never
-- blank). p_with: the account that saves (teacherId, teacherName), never judged, written where it differs.
CREATE OR REPLACE FUNCTION public.sefta_admin_school_save_changes_v1(p_school_id text, p_changes jsonb, p_read jsonb,
                                                                     p_with jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_changes jsonb := p_changes;
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF coalesce(sefta_private.trim_ws(p_school_id), '') = '' OR p_school_id LIKE '%/%' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المدرسة غير صالح';
  END IF;
  PERFORM sefta_private.checked_save_shape(p_changes, p_read,
    '{"name": "string", "location": "string", "administrationPhone": "string", "accountsPhone": "string",
      "note": "string", "logoPath": "string", "logoUrl": "string", "logoBase64": "string", "managerName": "string",
      "managerEmail": "string"}'::jsonb,
    'بيانات المدرسة غير صالحة');
  PERFORM sefta_private.checked_save_shape(coalesce(p_with, '{}'::jsonb), NULL,
    '{"teacherId": "string", "teacherName": "string"}'::jsonb, 'بيانات المدرسة غير صالحة');
  IF v_changes ? 'name' THEN
    IF sefta_private.trim_ws(v_changes ->> 'name') = '' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المدرسة أولاً';
    END IF;
  END IF;
  RETURN sefta_private.checked_record_save('schools/' || p_school_id, v_changes, p_read, p_with,
                                           'تغيّرت بيانات المدرسة منذ فتحها، أعد التحميل',
                                           'حُذفت المدرسة منذ فتحها، أعد التحميل');
END
$$;

-- The managers page's edit of one manager: p_changes / p_read as the user form's edit (the keys the dialog changed
-- of fullName, name and username, with the values read), and the move of the manager from the school the dialog
-- showed (p_school_read: the stored schoolId as read, trimmed; empty when it had none) to the chosen one
-- (p_school). The move replaces the shown school by the chosen one at its place in the lists and leaves every
-- other linked school (one added on the link page) where it is; schoolId and schoolName become the chosen school
-- and its label. The chosen school names the manager (managerId, managerUid, managerName, managerUsername,
-- managerEmail from the profile as saved); the school left loses that link only while it still names this manager.
-- One transaction under the manager's lock: a manager moved or renamed by someone else since the dialog read it is
-- refused whole ("تغيّر حساب المستخدم منذ فتحه، أعد التحميل"); a retry of a save that went through writes nothing.
-- Answers {written}.
CREATE OR REPLACE FUNCTION public.sefta_admin_manager_save_v1(p_user_id text, p_changes jsonb, p_read jsonb,
                                                              p_school_read text, p_school text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_path text;
  v_stored jsonb;
  v_now_school text;
  v_from text := coalesce(sefta_private.trim_ws(p_school_read), '');
  v_to text := coalesce(sefta_private.trim_ws(p_school), '');
  v_school jsonb;
  v_label text;
  v_ids text[];
  v_names text[];
  v_i int;
  v_written boolean := false;
  v_link_keys text[] := ARRAY['managerId', 'managerUid', 'managerName', 'managerUsername', 'managerEmail'];
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF coalesce(sefta_private.trim_ws(p_user_id), '') = '' OR p_user_id LIKE '%/%' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المستخدم غير صالح';
  END IF;
  IF v_to = '' OR v_to LIKE '%/%' OR v_from LIKE '%/%' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرسة للمدير';
  END IF;
  PERFORM sefta_private.checked_save_shape(p_changes, p_read,
    '{"fullName": "string", "name": "string", "username": "string"}'::jsonb, 'بيانات المدير غير صالحة');
  v_path := 'users/' || p_user_id;
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF v_stored IS NULL OR coalesce(v_stored -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'حُذف حساب المستخدم منذ فتحه، أعد التحميل';
  END IF;
  IF sefta_private.trim_ws(sefta_private.record_text(v_stored, 'role')) <> 'manager' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'هذا الحساب ليس حساب مدير';
  END IF;
  -- The school as stored is the one the dialog showed, or already the chosen one (a retry, or the same move made
  -- by someone else); anything else is a move made since.
  v_now_school := coalesce(sefta_private.trim_ws(sefta_private.record_text(v_stored, 'schoolId')), '');
  IF v_now_school <> v_from AND v_now_school <> v_to THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّر حساب المستخدم منذ فتحه، أعد التحميل', DETAIL = 'schoolId';
  END IF;
  SELECT d.data INTO v_school FROM public.sefta_documents d
   WHERE d.path = 'schools/' || v_to AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_school IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرسة غير موجودة (حُذفت منذ فتح الصفحة؟)، أعد التحميل';
  END IF;
  v_label := sefta_private.school_label(v_school);

  IF p_changes <> '{}'::jsonb THEN
    v_written := (public.sefta_admin_user_save_changes_v1(p_user_id, p_changes, p_read) ->> 'written')::boolean;
    SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path;
  END IF;

  -- The chosen school takes the shown one's place (or comes last when the shown one is not listed; when the chosen
  -- one is listed already, it keeps its place and the shown one goes); every other school stays.
  SELECT pairs.ids, pairs.names INTO v_ids, v_names FROM sefta_private.user_school_pairs(v_stored) pairs;
  v_i := array_position(v_ids, v_to);
  IF v_i IS NULL THEN
    v_i := array_position(v_ids, nullif(v_from, ''));
    IF v_i IS NULL THEN
      v_ids := v_ids || v_to;
      v_names := v_names || v_label;
    ELSE
      v_ids[v_i] := v_to;
      IF v_i <= cardinality(v_names) THEN
        v_names[v_i] := v_label;
      END IF;
    END IF;
  ELSE
    IF v_i <= cardinality(v_names) THEN
      v_names[v_i] := v_label;
    END IF;
    v_i := array_position(v_ids, v_from);
    IF v_from <> v_to AND v_i IS NOT NULL THEN
      v_ids := v_ids[:v_i - 1] || v_ids[v_i + 1:];
      IF v_i <= cardinality(v_names) THEN
        v_names := v_names[:v_i - 1] || v_names[v_i + 1:];
      END IF;
    END IF;
  END IF;
  v_written := sefta_private.record_patch(v_path, v_stored,
                 jsonb_build_object('schoolId', v_to, 'schoolName', v_label, 'schoolIds', to_jsonb(v_ids),
                                    'schoolNames', to_jsonb(v_names)), NULL) OR v_written;
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path;

  -- The schools' manager links, each under its school's lock (the one the school's own saves take), the two taken
  -- in one order so that two moves between the same schools in opposite directions never wait on each other.
  PERFORM pg_advisory_xact_lock(hashtextextended('schools/' || s.id, 0))
     FROM (SELECT DISTINCT unnest(ARRAY[v_from, v_to]) AS id) s WHERE s.id <> '' ORDER BY s.id;
  IF v_from <> '' AND v_from <> v_to THEN
    SELECT d.data INTO v_school FROM public.sefta_documents d
     WHERE d.path = 'schools/' || v_from AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb FOR UPDATE;
    IF v_school IS NOT NULL AND (sefta_private.record_text(v_school, 'managerId') = p_user_id
                                 OR sefta_private.record_text(v_school, 'managerUid') = p_user_id) THEN
      v_written := sefta_private.record_patch('schools/' || v_from, v_school, NULL, v_link_keys) OR v_written;
    END IF;
  END IF;
  SELECT d.data INTO v_school FROM public.sefta_documents d WHERE d.path = 'schools/' || v_to FOR UPDATE;
  v_written := sefta_private.record_patch('schools/' || v_to, v_school,
                 jsonb_build_object('managerId', p_user_id, 'managerUid', p_user_id,
                                    'managerName', coalesce(nullif(sefta_private.record_text(v_stored, 'fullName'), ''),
                                                            sefta_private.record_text(v_stored, 'name')),
                                    'managerUsername', sefta_private.record_text(v_stored, 'username'),
                                    'managerEmail', sefta_private.record_text(v_stored, 'email')), NULL) OR v_written;
  RETURN jsonb_build_object('written', v_written);
END
$$;

-- The managers page's delete of one manager, in one transaction: under the manager's lock, then each school's lock in
-- id order (the order of sefta_admin_manager_save_v1), every school whose manager link names this manager (its own
-- school, its listed schools, any school that names it) loses the link, then the profile and its sign-in account go
-- (sefta_private.admin_delete_user_account: p_uid must be the record's id, uid or userUid; the protected administrator
-- and the caller's own account are refused). A school another manager took since keeps its link. A manager already
-- gone (another administrator's delete, a retry whose answer was lost) answers {deleted: false} and writes nothing.
-- Answers {deleted, schoolsUnlinked, accountDeleted}.
CREATE OR REPLACE FUNCTION public.sefta_admin_manager_delete_v1(p_user_id text, p_uid text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(sefta_private.trim_ws(p_user_id), '');
  v_path text;
  v_stored jsonb;
  v_schools text[];
  v_school_id text;
  v_school jsonb;
  v_unlinked int := 0;
  v_result jsonb;
  v_link_keys text[] := ARRAY['managerId', 'managerUid', 'managerName', 'managerUsername', 'managerEmail'];
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF v_id = '' OR v_id LIKE '%/%' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المستخدم غير صالح';
  END IF;
  v_path := 'users/' || v_id;
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF v_stored IS NULL OR coalesce(v_stored -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RETURN jsonb_build_object('deleted', false, 'schoolsUnlinked', 0, 'accountDeleted', false);
  END IF;
  IF sefta_private.trim_ws(sefta_private.record_text(v_stored, 'role')) <> 'manager' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'هذا الحساب ليس حساب مدير';
  END IF;

  -- Nobody links a school to this manager without the manager's lock (its edit takes it first), so the schools found
  -- here are all the schools that can name it until this transaction ends.
  SELECT coalesce(array_agg(DISTINCT x.id ORDER BY x.id), '{}'::text[]) INTO v_schools
    FROM (SELECT sefta_private.trim_ws(sefta_private.record_text(v_stored, 'schoolId')) AS id
          UNION SELECT unnest(sefta_private.text_list(v_stored -> 'schoolIds'))
          UNION SELECT d.document_id FROM public.sefta_documents d
                 WHERE d.collection_path = 'schools'
                   AND (d.data @> jsonb_build_object('managerId', v_id) OR d.data @> jsonb_build_object('managerUid', v_id))) x
   WHERE x.id <> '' AND x.id NOT LIKE '%/%';
  FOREACH v_school_id IN ARRAY v_schools LOOP
    PERFORM pg_advisory_xact_lock(hashtextextended('schools/' || v_school_id, 0));
  END LOOP;
  FOREACH v_school_id IN ARRAY v_schools LOOP
    SELECT d.data INTO v_school FROM public.sefta_documents d WHERE d.path = 'schools/' || v_school_id FOR UPDATE;
    CONTINUE WHEN v_school IS NULL
               OR NOT (sefta_private.record_text(v_school, 'managerId') = v_id
                       OR sefta_private.record_text(v_school, 'managerUid') = v_id);
    IF sefta_private.record_patch('schools/' || v_school_id, v_school, NULL, v_link_keys) THEN
      v_unlinked := v_unlinked + 1;
    END IF;
  END LOOP;

  v_result := sefta_private.admin_delete_user_account(v_id, p_uid);
  RETURN jsonb_build_object('deleted', true, 'schoolsUnlinked', v_unlinked,
                            'accountDeleted', coalesce((v_result ->> 'accountDeleted')::boolean, false));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.checked_record_save(text, jsonb, jsonb, jsonb, text, text),
  sefta_private.checked_save_shape(jsonb, jsonb, jsonb, text),
  sefta_private.record_patch(text, jsonb, jsonb, text[]),
  sefta_private.user_school_pairs(jsonb),
  sefta_private.oversight_school_names(text[], boolean),
  public.sefta_admin_manager_save_v1(text, jsonb, jsonb, text, text),
  public.sefta_admin_manager_delete_v1(text, text),
  public.sefta_admin_user_schools_change_v1(text, jsonb, jsonb),
  public.sefta_admin_user_save_changes_v1(text, jsonb, jsonb),
  public.sefta_admin_school_save_changes_v1(text, jsonb, jsonb, jsonb)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_admin_user_schools_change_v1(text, jsonb, jsonb),
  public.sefta_admin_manager_save_v1(text, jsonb, jsonb, text, text),
  public.sefta_admin_manager_delete_v1(text, text),
  public.sefta_admin_user_save_changes_v1(text, jsonb, jsonb),
  public.sefta_admin_school_save_changes_v1(text, jsonb, jsonb, jsonb)
  TO authenticated, service_role;
