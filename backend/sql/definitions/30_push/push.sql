-- Push requests (server function send-notification).
--
-- Every accepted request is recorded once in sefta_private.push_outbox and fanned out into one
-- document per recipient in collection push_deliveries. Desktop clients have no push service of
-- their own: each signed-in client follows its own deliveries through the realtime feed and shows
-- them as system notifications.
--
-- Who may push to whom (decided here, as the caller, so the rule is the same for every entry point):
--   * the caller must be a signed-in, active account that is not a student (or the server's own
--     service role);
--   * broadcast only for the system administrator (and the service role);
--   * the system administrator may address every existing account;
--   * anybody else may address accounts whose profile's school scope shares at least one school
--     with the caller's own scope. Ids that name no account are refused like out-of-scope ones, so
--     a refusal tells nothing about which accounts exist.
-- A request with any refused recipient is refused whole: nothing is stored.
-- (The outbox table is migration 0030.)

REVOKE ALL ON sefta_private.push_outbox FROM PUBLIC, anon, authenticated;
GRANT SELECT ON sefta_private.push_outbox TO service_role;

-- The recipient ids (in the given order) that the caller may not address.
CREATE OR REPLACE FUNCTION sefta_private.push_refused_recipients(p_recipients text[]) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_service boolean := coalesce(auth.role(), '') = 'service_role';
  v_admin boolean;
  v_scope text[];
BEGIN
  IF v_service THEN
    v_admin := true;
  ELSE
    v_admin := sefta_private.is_super_admin();
  END IF;
  IF NOT v_admin AND NOT sefta_private.caller_is_active() THEN
    RETURN coalesce(p_recipients, '{}');
  END IF;
  v_scope := sefta_private.caller_school_ids();
  RETURN coalesce((
    SELECT array_agg(r.id ORDER BY r.ord)
      FROM unnest(p_recipients) WITH ORDINALITY AS r(id, ord)
     WHERE NOT (
       r.id ~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
       AND EXISTS (SELECT 1 FROM auth.users u WHERE u.id = r.id::uuid AND u.deleted_at IS NULL)
       AND (v_admin OR EXISTS (
             SELECT 1 FROM public.sefta_documents d
              WHERE d.collection_path = 'users'
                AND d.document_id = lower(r.id)
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                AND sefta_private.profile_school_ids(d.data) && v_scope))
     )), '{}');
END
$$;

-- Records one push request as the caller and fans it out. Raises:
--   PT401 not signed in, PT403 not allowed (broadcast, inactive account, refused recipients: the
--   refused ids are the JSON array in the detail), 22023 malformed values.
-- Returns {"id": outbox id, "recipients": number of deliveries}.
CREATE OR REPLACE FUNCTION sefta_private.enqueue_push(p_recipients text[], p_broadcast boolean, p_title text,
                                                      p_message text, p_data jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_service boolean := coalesce(auth.role(), '') = 'service_role';
  v_sender uuid := auth.uid();
  v_recipients text[];
  v_refused text[];
  v_id uuid;
  v_now timestamptz := clock_timestamp();
  v_created text;
BEGIN
  IF NOT v_service THEN
    IF v_sender IS NULL THEN
      RAISE EXCEPTION 'not signed in' USING ERRCODE = 'PT401';
    END IF;
    IF NOT sefta_private.caller_is_active() THEN
      RAISE EXCEPTION 'account is not active' USING ERRCODE = 'PT403';
    END IF;
    -- Students send no pushes (their messages go through the chat's own delivery).
    IF sefta_private.caller_role() = 'student' THEN
      RAISE EXCEPTION 'students do not send notifications' USING ERRCODE = 'PT403';
    END IF;
  END IF;
  IF p_title IS NULL OR p_message IS NULL OR p_data IS NULL OR jsonb_typeof(p_data) <> 'object'
     OR length(p_title) > 300 OR length(p_message) > 4000 OR octet_length(p_data::text) > 8192 THEN
    RAISE EXCEPTION 'malformed push request' USING ERRCODE = '22023';
  END IF;

  IF coalesce(p_broadcast, false) THEN
    IF p_recipients IS NOT NULL THEN
      RAISE EXCEPTION 'broadcast takes no recipients' USING ERRCODE = '22023';
    END IF;
    IF NOT v_service AND NOT sefta_private.is_super_admin() THEN
      RAISE EXCEPTION 'only the system administrator may broadcast' USING ERRCODE = 'PT403';
    END IF;
    SELECT coalesce(array_agg(u.id::text ORDER BY u.created_at, u.id), '{}') INTO v_recipients
      FROM auth.users u
     WHERE u.deleted_at IS NULL;
  ELSE
    IF p_recipients IS NULL OR cardinality(p_recipients) = 0 OR cardinality(p_recipients) > 2000 THEN
      RAISE EXCEPTION 'recipients missing' USING ERRCODE = '22023';
    END IF;
    -- Trimmed, lower-cased (ids are UUIDs), empty ones dropped, the first occurrence keeps its place.
    SELECT coalesce(array_agg(x.id ORDER BY x.ord), '{}') INTO v_recipients
      FROM (SELECT lower(btrim(r.id)) AS id, min(r.ord) AS ord
              FROM unnest(p_recipients) WITH ORDINALITY AS r(id, ord)
             WHERE coalesce(btrim(r.id), '') <> ''
             GROUP BY lower(btrim(r.id))) x;
    IF cardinality(v_recipients) = 0 THEN
      RAISE EXCEPTION 'recipients missing' USING ERRCODE = '22023';
    END IF;
    v_refused := sefta_private.push_refused_recipients(v_recipients);
    IF cardinality(v_refused) > 0 THEN
      RAISE EXCEPTION 'recipients not allowed' USING ERRCODE = 'PT403', DETAIL = to_jsonb(v_refused)::text;
    END IF;
  END IF;

  INSERT INTO sefta_private.push_outbox (sender, broadcast, recipients, title, message, data, created_at)
  VALUES (CASE WHEN v_service THEN NULL ELSE v_sender END, coalesce(p_broadcast, false), v_recipients,
          p_title, p_message, p_data, v_now)
  RETURNING id INTO v_id;

  v_created := to_char(v_now AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
  SELECT 'push_deliveries/' || g.doc_id, 'push_deliveries', g.doc_id,
         jsonb_build_object('recipientUid', g.uid, 'title', p_title, 'message', p_message, 'data', p_data,
                            'createdAt', v_created, 'outboxId', v_id::text)
    FROM (SELECT r.uid, gen_random_uuid()::text AS doc_id
            FROM unnest(v_recipients) WITH ORDINALITY AS r(uid, ord)
           ORDER BY r.ord) g;

  RETURN jsonb_build_object('id', v_id::text, 'recipients', cardinality(v_recipients));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.push_refused_recipients(text[]) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION sefta_private.enqueue_push(text[], boolean, text, text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION sefta_private.push_refused_recipients(text[]) TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.enqueue_push(text[], boolean, text, text, jsonb) TO authenticated, service_role;

-- Deliveries are read by their recipient only: a permissive rule for the recipient, and a
-- restrictive one so that no broader rule (the administrator's included) shows other people's
-- pushes. Nobody but the enqueue function above writes them.
DROP POLICY IF EXISTS push_deliveries_read_own ON public.sefta_documents;
CREATE POLICY push_deliveries_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'push_deliveries' AND data ->> 'recipientUid' = (SELECT auth.uid())::text);

DROP POLICY IF EXISTS push_deliveries_recipient_only ON public.sefta_documents;
CREATE POLICY push_deliveries_recipient_only ON public.sefta_documents AS RESTRICTIVE FOR ALL TO authenticated
  USING (collection_path <> 'push_deliveries' OR data ->> 'recipientUid' = (SELECT auth.uid())::text)
  WITH CHECK (collection_path <> 'push_deliveries');
