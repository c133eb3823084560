-- The project's storage buckets and their access rules (policies on storage.objects, evaluated as
-- the caller). Runs unchanged on a hosted project: the buckets are rows that migration 0031 inserts
-- when missing, and the rules are plain policies.
--
-- school-pdf-templates-v1 (private): the school's PDF stationery, one object per upload at
--   "<schoolId>/<type>/<micros>_<hex>.pdf".
--   read:   the system administrator, and the staff of the school named by the first folder
--           (every role but student, driver and contractor; the accounts department prints receipts
--           and statements on it, managers their letters);
--   write:  the system administrator only (insert, replace, remove), and only at a path of the form
--           above with one of the four template types.
-- school-notice-images (private, read through signed links): images attached to notices, at
--   "<schoolId>/<...>".
--   read:   the system administrator; the staff of the school named by the first folder; and anyone
--           who may read a notifications document whose noticeImagePath names the object (so a
--           student sees the images of their own notices and nothing else);
--   write:  the system administrator and the school's managers and monitors (the staff who send notices).
-- sefta-updates (public): program installers, read by their public address by every copy of the
--   program, signed in or not.
--   write:  the system administrator only.
-- The service role bypasses these rules (it is the server's own key). Anonymous callers get nothing
-- but the public bucket's public addresses.

-- The caller is active staff (any role but student, driver, contractor) of the given school.
CREATE OR REPLACE FUNCTION sefta_private.caller_is_school_staff(p_school_id text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.caller_is_active()
     AND sefta_private.caller_role() IN ('manager', 'teacher', 'monitor', 'inquiry', 'investor', 'founder', 'examCommittee')
     AND sefta_private.in_caller_schools(p_school_id)
$$;

-- The caller is an active manager or monitor of the given school.
CREATE OR REPLACE FUNCTION sefta_private.caller_sends_school_notices(p_school_id text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT sefta_private.caller_is_active()
     AND sefta_private.caller_role() IN ('manager', 'monitor')
     AND sefta_private.in_caller_schools(p_school_id)
$$;

-- A template object path: "<schoolId>/<type>/<file>.pdf" with one of the four template types.
CREATE OR REPLACE FUNCTION sefta_private.is_template_object_path(p_name text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT cardinality(string_to_array(p_name, '/')) = 3
     AND split_part(p_name, '/', 1) <> ''
     AND split_part(p_name, '/', 2) IN ('report', 'receipt', 'receiptA5Portrait', 'receiptA5Landscape')
     AND split_part(p_name, '/', 3) ~ '^[^/]+\.pdf$'
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_is_school_staff(text), sefta_private.caller_sends_school_notices(text),
  sefta_private.is_template_object_path(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION sefta_private.caller_is_school_staff(text), sefta_private.caller_sends_school_notices(text),
  sefta_private.is_template_object_path(text) TO authenticated, service_role;

-- school-pdf-templates-v1
DROP POLICY IF EXISTS sefta_templates_read ON storage.objects;
CREATE POLICY sefta_templates_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'school-pdf-templates-v1'
         AND ((SELECT sefta_private.is_super_admin())
              OR sefta_private.caller_is_school_staff(split_part(name, '/', 1))));

DROP POLICY IF EXISTS sefta_templates_insert ON storage.objects;
CREATE POLICY sefta_templates_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'school-pdf-templates-v1' AND (SELECT sefta_private.is_super_admin())
              AND sefta_private.is_template_object_path(name));

DROP POLICY IF EXISTS sefta_templates_update ON storage.objects;
CREATE POLICY sefta_templates_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'school-pdf-templates-v1' AND (SELECT sefta_private.is_super_admin()))
  WITH CHECK (bucket_id = 'school-pdf-templates-v1' AND (SELECT sefta_private.is_super_admin())
              AND sefta_private.is_template_object_path(name));

DROP POLICY IF EXISTS sefta_templates_delete ON storage.objects;
CREATE POLICY sefta_templates_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'school-pdf-templates-v1' AND (SELECT sefta_private.is_super_admin()));

-- school-notice-images
DROP POLICY IF EXISTS sefta_notice_images_read ON storage.objects;
CREATE POLICY sefta_notice_images_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'school-notice-images'
         AND ((SELECT sefta_private.is_super_admin())
              OR sefta_private.caller_is_school_staff(split_part(name, '/', 1))
              OR EXISTS (SELECT 1 FROM public.sefta_documents d
                          WHERE d.collection_path = 'notifications'
                            AND d.data @> jsonb_build_object('noticeImagePath', objects.name)
                            AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb)));

DROP POLICY IF EXISTS sefta_notice_images_insert ON storage.objects;
CREATE POLICY sefta_notice_images_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'school-notice-images'
              AND cardinality(string_to_array(name, '/')) >= 2
              AND ((SELECT sefta_private.is_super_admin())
                   OR sefta_private.caller_sends_school_notices(split_part(name, '/', 1))));

DROP POLICY IF EXISTS sefta_notice_images_update ON storage.objects;
CREATE POLICY sefta_notice_images_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'school-notice-images'
         AND ((SELECT sefta_private.is_super_admin())
              OR sefta_private.caller_sends_school_notices(split_part(name, '/', 1))))
  WITH CHECK (bucket_id = 'school-notice-images'
              AND cardinality(string_to_array(name, '/')) >= 2
              AND ((SELECT sefta_private.is_super_admin())
                   OR sefta_private.caller_sends_school_notices(split_part(name, '/', 1))));

DROP POLICY IF EXISTS sefta_notice_images_delete ON storage.objects;
CREATE POLICY sefta_notice_images_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'school-notice-images'
         AND ((SELECT sefta_private.is_super_admin())
              OR sefta_private.caller_sends_school_notices(split_part(name, '/', 1))));

-- sefta-updates (reads go through the public address; listing and signing need this rule)
DROP POLICY IF EXISTS sefta_updates_read ON storage.objects;
CREATE POLICY sefta_updates_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'sefta-updates' AND (SELECT sefta_private.is_super_admin()));

DROP POLICY IF EXISTS sefta_updates_insert ON storage.objects;
CREATE POLICY sefta_updates_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'sefta-updates' AND (SELECT sefta_private.is_super_admin()));

DROP POLICY IF EXISTS sefta_updates_update ON storage.objects;
CREATE POLICY sefta_updates_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'sefta-updates' AND (SELECT sefta_private.is_super_admin()))
  WITH CHECK (bucket_id = 'sefta-updates' AND (SELECT sefta_private.is_super_admin()));

DROP POLICY IF EXISTS sefta_updates_delete ON storage.objects;
CREATE POLICY sefta_updates_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'sefta-updates' AND (SELECT sefta_private.is_super_admin()));

-- Bucket administration (create, change, empty, delete) through the storage API: the system
-- administrator; the service role bypasses the rule.
DROP POLICY IF EXISTS sefta_buckets_admin ON storage.buckets;
CREATE POLICY sefta_buckets_admin ON storage.buckets FOR ALL TO authenticated
  USING ((SELECT sefta_private.is_super_admin()))
  WITH CHECK ((SELECT sefta_private.is_super_admin()));
