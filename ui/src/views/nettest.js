/* Connection test window: measures the way to the mod's relays and the publisher's servers.
   Runs once the document has been read, after app.js. A header button opens it; the back end runs
   the check (`nettest_run`) and reports live rows through the `nettest` event; the last runs stay
   side by side in a history table. Everything a report holds came from relays and the network:
   numbers are read through `ntNum`, words are looked up in the text tables or escaped. */

addTexts({
  en: {
    ntStuck: "stuck up to {s} s",
    ntW_stall: "the connection got stuck: turns waited seconds in the queue (not the ping)",
    ntW_loss_up: "packets from you are lost on the way to the server",
    ntW_stream_blocked: "small packets pass, a stream of them is stopped on the way (DPI) - the game takes another server",
    ntH_tcp_local: "{nodes}: TCP is answered at once (much faster than the ping) - a VPN client or a proxy on this computer or network takes the connections.",
    ntRelic: "Relic directly",
    ntRelicNote: "Games that do not go through our servers talk to Relic's servers directly; this shows how that way works from here.",
    ntRelicRelays: "battle servers: {o} of {n} answer",
    ntRelicApi: "lobby API: {g} of {n} requests, {kb} KB in {s} s",
    ntRelicApiNone: "lobby API: no answer",
    ntW_relic_closed: "some of Relic's battle servers do not answer",
    ntW_relic_api_none: "Relic's lobby API does not answer",
    ntW_relic_api_cut: "Relic's lobby API stops in the middle of an answer",
    ntBtn: "Connection",
    ntBtnTip: "Check the connection to our game servers",
    ntTitle: "Connection check",
    ntIntro: "Packets go exactly as in a match: our UDP tunnel, turns 10 times a second, messages to the other players. All our servers at once, about a minute. Close the game first.",
    ntMode: "Game",
    ntVpn: "Your VPN",
    ntVpnOff: "mine is off",
    ntVpnOn: "mine is on",
    ntVpnTip: "Mark whether YOUR OWN VPN (or a blocking bypass) is on for this run - run once with it, once without, and compare. The check itself never turns any VPN on.",
    ntVpnRunOn: "VPN on",
    ntVpnRunOff: "VPN off",
    ntStart: "Start the check",
    ntStop: "Stop",
    ntRunning: "Checking… {s} of {n} s",
    ntPrep: "Preparing: ping and stream checks…",
    ntGame: "The game is running - the check would disturb the match. Close it first.",
    ntBusy: "A check is already running.",
    ntPh_wait: "waiting",
    ntPh_ping: "ping",
    ntPh_burst: "stream check",
    ntPh_tcp: "TCP check",
    ntPh_connect: "connecting",
    ntPh_game: "playing",
    ntPh_done: "done",
    ntV_excellent: "Excellent",
    ntV_playable: "Playable",
    ntV_laggy: "Will lag",
    ntV_down: "Does not work",
    ntPick: "matchmaking picks this",
    ntNoPick: "Matchmaking would not use any of our servers from here - games would go through Relic.",
    ntPickIs: "Matchmaking would put your game on: {node}.",
    ntPing: "ping",
    ntUpTo: "up to {n}",
    ntPauses: "pauses",
    ntLoss: "loss",
    ntMs: "{n} ms",
    ntTurn: "Turn back in: avg {a} · 95% {p} · max {m} ms",
    ntJitter: "Jitter {j} ms · reordered {r}%",
    ntResent: "Sent again {n} · copies {c} · messages to players {b}/{s}",
    ntUdp: "UDP · stream {g}/40",
    ntUdpNo: "UDP does not answer",
    ntTcpOk: "TCP {ms} ms",
    ntTcpNone: "TCP does not connect",
    ntViaTcp: "over TCP",
    ntCutAt: "The connection broke at {s} s.",
    ntChart: "the chart: the worst turn delay of each second (bright), the ping (dim), red - a pause; the dashed line is 100 ms",
    ntW_no_answer: "the server does not answer",
    ntW_cut: "the connection broke",
    ntW_no_flow: "no game traffic came back",
    ntW_cancelled: "the check was stopped",
    ntW_tcp_only: "UDP does not pass, the game would use TCP",
    ntW_high_ping: "very high ping",
    ntW_ping: "ping above 80 ms",
    ntW_spikes: "ping spikes",
    ntW_pauses: "pauses (the game freezes for everyone)",
    ntW_loss: "packets are lost",
    ntW_jitter: "uneven delays (jitter)",
    ntW_lost_msgs: "messages to the other players got lost",
    ntHints: "What this means",
    ntH_zero_ping: "{nodes} answers in 0 ms - that is something on this computer or network (VPN, a blocking bypass, an antivirus) answering for the server. Matchmaking counts such a server as not reached.",
    ntH_udp_blocked: "{nodes}: UDP does not pass - a firewall, a VPN or the provider blocks it; the game would fall back to TCP.",
    ntH_reorder: "{nodes}: packets arrive out of order - usually a VPN or a busy line.",
    ntH_stream_cut: "{nodes}: the stream stops after a while - something on the way cuts long game streams.",
    ntH_all_down: "None of our servers answers. A VPN or a firewall may block them.",
    ntExcl: "For VPN / zapret / a firewall: let these through without the VPN",
    ntExclCopy: "Copy",
    ntExclCopied: "Copied",
    ntExclPorts: "UDP and TCP port {g} (the game), TCP {l} (the automatch lobby)",
    ntHist: "Last checks",
    ntHistNone: "No checks yet.",
    ntShow: "show",
    ntNow: "shown",
    ntShare: "Send to the developers",
    ntShareNote: "The results, the test log and your launcher logs go to the developers (as “Send logs”).",
    ntShared: "Sent, thank you! Reference: {id}",
    ntCancelled: "Stopped.",
  },
  ru: {
    ntStuck: "застревало до {s} с",
    ntW_stall: "соединение застревало: ходы секундами ждали в очереди (дело не в пинге)",
    ntW_loss_up: "пакеты от вас теряются по дороге к серверу",
    ntW_stream_blocked: "мелкие пакеты проходят, а их поток по дороге останавливают (DPI) — игра возьмёт другой сервер",
    ntH_tcp_local: "{nodes}: TCP отвечает сразу (намного быстрее пинга) — соединения перехватывает VPN-клиент или прокси на этом компьютере или в сети.",
    ntRelic: "Relic напрямую",
    ntRelicNote: "Игры не через наши серверы идут напрямую на серверы Relic; здесь видно, как этот путь работает отсюда.",
    ntRelicRelays: "боевые серверы: отвечают {o} из {n}",
    ntRelicApi: "API лобби: {g} из {n} запросов, {kb} КБ за {s} с",
    ntRelicApiNone: "API лобби: нет ответа",
    ntW_relic_closed: "часть боевых серверов Relic не отвечает",
    ntW_relic_api_none: "API лобби Relic не отвечает",
    ntW_relic_api_cut: "API лобби Relic обрывает ответ на середине",
    ntBtn: "Соединение",
    ntBtnTip: "Проверить соединение с нашими игровыми серверами",
    ntTitle: "Проверка соединения",
    ntIntro: "Пакеты идут точно как в матче: наш UDP-туннель, ходы 10 раз в секунду, сообщения другим игрокам. Все наши серверы сразу, около минуты. Сначала закройте игру.",
    ntMode: "Игра",
    ntVpn: "Ваш VPN",
    ntVpnOff: "у меня выключен",
    ntVpnOn: "у меня включён",
    ntVpnTip: "Отметьте, включён ли ВАШ СОБСТВЕННЫЙ VPN (или обход блокировок) в этой проверке — проверьте раз с ним, раз без него и сравните. Сама проверка никакой VPN не включает.",
    ntVpnRunOn: "VPN вкл.",
    ntVpnRunOff: "VPN выкл.",
    ntStart: "Начать проверку",
    ntStop: "Остановить",
    ntRunning: "Проверка… {s} из {n} с",
    ntPrep: "Подготовка: пинг и проверка потока…",
    ntGame: "Игра запущена — проверка помешала бы матчу. Сначала закройте её.",
    ntBusy: "Проверка уже идёт.",
    ntPh_wait: "ожидание",
    ntPh_ping: "пинг",
    ntPh_burst: "проверка потока",
    ntPh_tcp: "проверка TCP",
    ntPh_connect: "соединение",
    ntPh_game: "игра",
    ntPh_done: "готово",
    ntV_excellent: "Отлично",
    ntV_playable: "Играть можно",
    ntV_laggy: "Будет лагать",
    ntV_down: "Не работает",
    ntPick: "автоподбор выберет этот",
    ntNoPick: "Автоподбор отсюда не взял бы ни один наш сервер — игры шли бы через Relic.",
    ntPickIs: "Автоподбор поставил бы вашу игру на: {node}.",
    ntPing: "пинг",
    ntUpTo: "до {n}",
    ntPauses: "паузы",
    ntLoss: "потери",
    ntMs: "{n} мс",
    ntTurn: "Ход возвращается: в среднем {a} · 95% {p} · макс. {m} мс",
    ntJitter: "Джиттер {j} мс · не по порядку {r}%",
    ntResent: "Отправлено повторно {n} · копий {c} · сообщений игрокам {b}/{s}",
    ntUdp: "UDP · поток {g}/40",
    ntUdpNo: "UDP не отвечает",
    ntTcpOk: "TCP {ms} мс",
    ntTcpNone: "TCP не соединяется",
    ntViaTcp: "через TCP",
    ntCutAt: "Соединение оборвалось на {s} с.",
    ntChart: "график: худшая задержка хода за каждую секунду (ярко), пинг (тускло), красное — пауза; пунктир — 100 мс",
    ntW_no_answer: "сервер не отвечает",
    ntW_cut: "соединение оборвалось",
    ntW_no_flow: "игровой трафик не вернулся",
    ntW_cancelled: "проверку остановили",
    ntW_tcp_only: "UDP не проходит, игра пошла бы через TCP",
    ntW_high_ping: "очень высокий пинг",
    ntW_ping: "пинг выше 80 мс",
    ntW_spikes: "скачки пинга",
    ntW_pauses: "паузы (игра замирает у всех)",
    ntW_loss: "пакеты теряются",
    ntW_jitter: "неровные задержки (джиттер)",
    ntW_lost_msgs: "сообщения другим игрокам терялись",
    ntHints: "Что это значит",
    ntH_zero_ping: "{nodes} отвечает за 0 мс — это за сервер отвечает что-то на этом компьютере или в сети (VPN, обход блокировок, антивирус). Автоподбор считает такой сервер недоступным.",
    ntH_udp_blocked: "{nodes}: UDP не проходит — его блокирует брандмауэр, VPN или провайдер; игра перешла бы на TCP.",
    ntH_reorder: "{nodes}: пакеты приходят не по порядку — обычно из-за VPN или загруженной линии.",
    ntH_stream_cut: "{nodes}: поток через какое-то время обрывается — что-то по дороге рвёт долгие игровые потоки.",
    ntH_all_down: "Ни один наш сервер не отвечает. Их может блокировать VPN или брандмауэр.",
    ntExcl: "Для VPN / zapret / брандмауэра: пропускайте эти адреса мимо VPN",
    ntExclCopy: "Копировать",
    ntExclCopied: "Скопировано",
    ntExclPorts: "UDP и TCP порт {g} (игра), TCP {l} (лобби автоподбора)",
    ntHist: "Последние проверки",
    ntHistNone: "Проверок ещё не было.",
    ntShow: "показать",
    ntNow: "показана",
    ntShare: "Отправить разработчикам",
    ntShareNote: "Результаты, журнал проверки и журналы лаунчера уйдут разработчикам (как «Отправить логи»).",
    ntShared: "Отправлено, спасибо! Номер: {id}",
    ntCancelled: "Остановлено.",
  },
  es: {
    ntStuck: "se atascó hasta {s} s",
    ntW_stall: "la conexión se atascó: los turnos esperaron segundos en la cola (no es el ping)",
    ntW_loss_up: "tus paquetes se pierden camino del servidor",
    ntW_stream_blocked: "los paquetes sueltos pasan, pero un flujo de ellos se detiene por el camino (DPI): el juego usa otro servidor",
    ntH_tcp_local: "{nodes}: TCP responde al instante (mucho más rápido que el ping): un cliente VPN o un proxy de este equipo o de la red toma las conexiones.",
    ntRelic: "Relic directo",
    ntRelicNote: "Las partidas que no pasan por nuestros servidores hablan directamente con los de Relic; esto muestra cómo funciona ese camino desde aquí.",
    ntRelicRelays: "servidores de batalla: responden {o} de {n}",
    ntRelicApi: "API de salas: {g} de {n} peticiones, {kb} KB en {s} s",
    ntRelicApiNone: "API de salas: sin respuesta",
    ntW_relic_closed: "algunos servidores de batalla de Relic no responden",
    ntW_relic_api_none: "la API de salas de Relic no responde",
    ntW_relic_api_cut: "la API de salas de Relic corta las respuestas a medias",
    ntBtn: "Conexión",
    ntBtnTip: "Comprobar la conexión con nuestros servidores de juego",
    ntTitle: "Comprobación de la conexión",
    ntIntro: "Los paquetes van exactamente como en una partida: nuestro túnel UDP, turnos 10 veces por segundo, mensajes a los demás jugadores. Todos nuestros servidores a la vez, cerca de un minuto. Cierra antes el juego.",
    ntMode: "Partida",
    ntVpn: "Tu VPN",
    ntVpnOff: "la mía está apagada",
    ntVpnOn: "la mía está encendida",
    ntVpnTip: "Indica si TU PROPIA VPN (o un desbloqueador) está activa en esta prueba: prueba una vez con ella y otra sin ella, y compara. La prueba nunca activa ninguna VPN.",
    ntVpnRunOn: "VPN activa",
    ntVpnRunOff: "VPN apagada",
    ntStart: "Empezar la prueba",
    ntStop: "Detener",
    ntRunning: "Comprobando… {s} de {n} s",
    ntPrep: "Preparando: ping y prueba de flujo…",
    ntGame: "El juego está abierto: la prueba molestaría en la partida. Ciérralo antes.",
    ntBusy: "Ya hay una prueba en marcha.",
    ntPh_wait: "en espera",
    ntPh_ping: "ping",
    ntPh_burst: "prueba de flujo",
    ntPh_tcp: "prueba TCP",
    ntPh_connect: "conectando",
    ntPh_game: "jugando",
    ntPh_done: "hecho",
    ntV_excellent: "Excelente",
    ntV_playable: "Jugable",
    ntV_laggy: "Habrá lag",
    ntV_down: "No funciona",
    ntPick: "el emparejamiento elige este",
    ntNoPick: "El emparejamiento no usaría ninguno de nuestros servidores desde aquí: las partidas irían por Relic.",
    ntPickIs: "El emparejamiento pondría tu partida en: {node}.",
    ntPing: "ping",
    ntUpTo: "hasta {n}",
    ntPauses: "pausas",
    ntLoss: "pérdida",
    ntMs: "{n} ms",
    ntTurn: "Vuelta del turno: media {a} · 95% {p} · máx. {m} ms",
    ntJitter: "Jitter {j} ms · desordenados {r}%",
    ntResent: "Reenviados {n} · copias {c} · mensajes a jugadores {b}/{s}",
    ntUdp: "UDP · flujo {g}/40",
    ntUdpNo: "UDP no responde",
    ntTcpOk: "TCP {ms} ms",
    ntTcpNone: "TCP no conecta",
    ntViaTcp: "por TCP",
    ntCutAt: "La conexión se cortó a los {s} s.",
    ntChart: "el gráfico: el peor retraso de turno de cada segundo (brillante), el ping (tenue), en rojo las pausas; la línea discontinua son 100 ms",
    ntW_no_answer: "el servidor no responde",
    ntW_cut: "la conexión se cortó",
    ntW_no_flow: "no volvió tráfico de juego",
    ntW_cancelled: "la prueba se detuvo",
    ntW_tcp_only: "UDP no pasa, el juego usaría TCP",
    ntW_high_ping: "ping muy alto",
    ntW_ping: "ping por encima de 80 ms",
    ntW_spikes: "picos de ping",
    ntW_pauses: "pausas (el juego se congela para todos)",
    ntW_loss: "se pierden paquetes",
    ntW_jitter: "retrasos irregulares (jitter)",
    ntW_lost_msgs: "se perdieron mensajes a los demás jugadores",
    ntHints: "Qué significa",
    ntH_zero_ping: "{nodes} responde en 0 ms: algo de este equipo o de la red (VPN, un desbloqueador, un antivirus) responde en lugar del servidor. El emparejamiento cuenta ese servidor como no alcanzado.",
    ntH_udp_blocked: "{nodes}: UDP no pasa; lo bloquea un cortafuegos, una VPN o el proveedor; el juego pasaría a TCP.",
    ntH_reorder: "{nodes}: los paquetes llegan desordenados; suele ser una VPN o una línea cargada.",
    ntH_stream_cut: "{nodes}: el flujo se corta al cabo de un rato; algo en el camino corta los flujos de juego largos.",
    ntH_all_down: "Ninguno de nuestros servidores responde. Puede que una VPN o un cortafuegos los bloquee.",
    ntExcl: "Para VPN / zapret / un cortafuegos: deja pasar estas direcciones sin la VPN",
    ntExclCopy: "Copiar",
    ntExclCopied: "Copiado",
    ntExclPorts: "UDP y TCP puerto {g} (el juego), TCP {l} (la sala del emparejamiento)",
    ntHist: "Últimas pruebas",
    ntHistNone: "Aún no hay pruebas.",
    ntShow: "ver",
    ntNow: "mostrada",
    ntShare: "Enviar a los desarrolladores",
    ntShareNote: "Los resultados, el registro de la prueba y los registros del launcher van a los desarrolladores (como «Enviar registros»).",
    ntShared: "Enviado, ¡gracias! Referencia: {id}",
    ntCancelled: "Detenida.",
  },
  fr: {
    ntStuck: "bloqué jusqu'à {s} s",
    ntW_stall: "la connexion s'est bloquée : les tours ont attendu des secondes dans la file (ce n'est pas le ping)",
    ntW_loss_up: "vos paquets se perdent en route vers le serveur",
    ntW_stream_blocked: "les petits paquets passent, mais un flux de paquets est arrêté en route (DPI) : le jeu prend un autre serveur",
    ntH_tcp_local: "{nodes} : TCP répond immédiatement (bien plus vite que le ping) : un client VPN ou un proxy de cet ordinateur ou du réseau prend les connexions.",
    ntRelic: "Relic en direct",
    ntRelicNote: "Les parties qui ne passent pas par nos serveurs parlent directement à ceux de Relic ; ceci montre comment ce chemin fonctionne d'ici.",
    ntRelicRelays: "serveurs de combat : {o} sur {n} répondent",
    ntRelicApi: "API des salons : {g} requêtes sur {n}, {kb} Ko en {s} s",
    ntRelicApiNone: "API des salons : pas de réponse",
    ntW_relic_closed: "certains serveurs de combat de Relic ne répondent pas",
    ntW_relic_api_none: "l'API des salons de Relic ne répond pas",
    ntW_relic_api_cut: "l'API des salons de Relic coupe ses réponses en cours",
    ntBtn: "Connexion",
    ntBtnTip: "Vérifier la connexion à nos serveurs de jeu",
    ntTitle: "Vérification de la connexion",
    ntIntro: "Les paquets circulent exactement comme dans une partie : notre tunnel UDP, 10 tours par seconde, des messages aux autres joueurs. Tous nos serveurs à la fois, environ une minute. Fermez d'abord le jeu.",
    ntMode: "Partie",
    ntVpn: "Votre VPN",
    ntVpnOff: "le mien est coupé",
    ntVpnOn: "le mien est actif",
    ntVpnTip: "Indiquez si VOTRE PROPRE VPN (ou un contournement de blocage) est actif pour ce test : testez une fois avec, une fois sans, et comparez. Le test n'active jamais de VPN.",
    ntVpnRunOn: "VPN actif",
    ntVpnRunOff: "VPN coupé",
    ntStart: "Lancer la vérification",
    ntStop: "Arrêter",
    ntRunning: "Vérification… {s} sur {n} s",
    ntPrep: "Préparation : ping et test de flux…",
    ntGame: "Le jeu est lancé : la vérification gênerait la partie. Fermez-le d'abord.",
    ntBusy: "Une vérification est déjà en cours.",
    ntPh_wait: "en attente",
    ntPh_ping: "ping",
    ntPh_burst: "test de flux",
    ntPh_tcp: "test TCP",
    ntPh_connect: "connexion",
    ntPh_game: "en jeu",
    ntPh_done: "terminé",
    ntV_excellent: "Excellent",
    ntV_playable: "Jouable",
    ntV_laggy: "Ça va laguer",
    ntV_down: "Ne marche pas",
    ntPick: "le matchmaking choisit celui-ci",
    ntNoPick: "D'ici, le matchmaking n'utiliserait aucun de nos serveurs : les parties passeraient par Relic.",
    ntPickIs: "Le matchmaking placerait votre partie sur : {node}.",
    ntPing: "ping",
    ntUpTo: "jusqu'à {n}",
    ntPauses: "pauses",
    ntLoss: "pertes",
    ntMs: "{n} ms",
    ntTurn: "Retour du tour : moy. {a} · 95 % {p} · max {m} ms",
    ntJitter: "Gigue {j} ms · désordonnés {r} %",
    ntResent: "Renvoyés {n} · copies {c} · messages aux joueurs {b}/{s}",
    ntUdp: "UDP · flux {g}/40",
    ntUdpNo: "UDP ne répond pas",
    ntTcpOk: "TCP {ms} ms",
    ntTcpNone: "TCP ne se connecte pas",
    ntViaTcp: "via TCP",
    ntCutAt: "La connexion a été coupée à {s} s.",
    ntChart: "le graphique : le pire délai de tour de chaque seconde (vif), le ping (pâle), en rouge une pause ; la ligne pointillée vaut 100 ms",
    ntW_no_answer: "le serveur ne répond pas",
    ntW_cut: "la connexion a été coupée",
    ntW_no_flow: "aucun trafic de jeu n'est revenu",
    ntW_cancelled: "la vérification a été arrêtée",
    ntW_tcp_only: "UDP ne passe pas, le jeu utiliserait TCP",
    ntW_high_ping: "ping très élevé",
    ntW_ping: "ping au-dessus de 80 ms",
    ntW_spikes: "pics de ping",
    ntW_pauses: "pauses (le jeu se fige pour tout le monde)",
    ntW_loss: "des paquets se perdent",
    ntW_jitter: "délais irréguliers (gigue)",
    ntW_lost_msgs: "des messages aux autres joueurs se sont perdus",
    ntHints: "Ce que cela veut dire",
    ntH_zero_ping: "{nodes} répond en 0 ms : quelque chose sur cet ordinateur ou ce réseau (VPN, contournement de blocage, antivirus) répond à la place du serveur. Le matchmaking considère ce serveur comme injoignable.",
    ntH_udp_blocked: "{nodes} : UDP ne passe pas ; un pare-feu, un VPN ou le fournisseur le bloque ; le jeu passerait en TCP.",
    ntH_reorder: "{nodes} : les paquets arrivent dans le désordre ; souvent un VPN ou une ligne chargée.",
    ntH_stream_cut: "{nodes} : le flux s'arrête au bout d'un moment ; quelque chose en route coupe les longs flux de jeu.",
    ntH_all_down: "Aucun de nos serveurs ne répond. Un VPN ou un pare-feu les bloque peut-être.",
    ntExcl: "Pour un VPN / zapret / un pare-feu : laissez passer ces adresses hors du VPN",
    ntExclCopy: "Copier",
    ntExclCopied: "Copié",
    ntExclPorts: "UDP et TCP port {g} (le jeu), TCP {l} (le salon du matchmaking)",
    ntHist: "Dernières vérifications",
    ntHistNone: "Aucune vérification pour l'instant.",
    ntShow: "afficher",
    ntNow: "affichée",
    ntShare: "Envoyer aux développeurs",
    ntShareNote: "Les résultats, le journal du test et les journaux du launcher partent aux développeurs (comme « Envoyer les journaux »).",
    ntShared: "Envoyé, merci ! Référence : {id}",
    ntCancelled: "Arrêtée.",
  },
  de: {
    ntStuck: "hing bis zu {s} s",
    ntW_stall: "die Verbindung hing: Züge warteten sekundenlang in der Schlange (nicht der Ping)",
    ntW_loss_up: "deine Pakete gehen auf dem Weg zum Server verloren",
    ntW_stream_blocked: "einzelne Pakete kommen durch, ein Strom davon wird unterwegs gestoppt (DPI) – das Spiel nimmt einen anderen Server",
    ntH_tcp_local: "{nodes}: TCP antwortet sofort (viel schneller als der Ping) – ein VPN-Client oder Proxy auf diesem Rechner oder im Netz übernimmt die Verbindungen.",
    ntRelic: "Relic direkt",
    ntRelicNote: "Spiele, die nicht über unsere Server laufen, sprechen direkt mit Relics Servern; hier siehst du, wie dieser Weg von hier aus funktioniert.",
    ntRelicRelays: "Kampfserver: {o} von {n} antworten",
    ntRelicApi: "Lobby-API: {g} von {n} Anfragen, {kb} KB in {s} s",
    ntRelicApiNone: "Lobby-API: keine Antwort",
    ntW_relic_closed: "einige von Relics Kampfservern antworten nicht",
    ntW_relic_api_none: "Relics Lobby-API antwortet nicht",
    ntW_relic_api_cut: "Relics Lobby-API bricht Antworten mittendrin ab",
    ntBtn: "Verbindung",
    ntBtnTip: "Die Verbindung zu unseren Spielservern prüfen",
    ntTitle: "Verbindungsprüfung",
    ntIntro: "Die Pakete laufen genau wie in einem Match: unser UDP-Tunnel, 10 Züge pro Sekunde, Nachrichten an die anderen Spieler. Alle unsere Server zugleich, etwa eine Minute. Schließe vorher das Spiel.",
    ntMode: "Spiel",
    ntVpn: "Dein VPN",
    ntVpnOff: "meins ist aus",
    ntVpnOn: "meins ist an",
    ntVpnTip: "Gib an, ob DEIN EIGENES VPN (oder eine Sperrumgehung) bei dieser Prüfung an ist – prüfe einmal mit, einmal ohne und vergleiche. Die Prüfung selbst schaltet nie ein VPN ein.",
    ntVpnRunOn: "VPN an",
    ntVpnRunOff: "VPN aus",
    ntStart: "Prüfung starten",
    ntStop: "Stoppen",
    ntRunning: "Prüfe… {s} von {n} s",
    ntPrep: "Vorbereitung: Ping und Stromprüfung…",
    ntGame: "Das Spiel läuft – die Prüfung würde das Match stören. Schließe es vorher.",
    ntBusy: "Es läuft schon eine Prüfung.",
    ntPh_wait: "wartet",
    ntPh_ping: "Ping",
    ntPh_burst: "Stromprüfung",
    ntPh_tcp: "TCP-Prüfung",
    ntPh_connect: "verbindet",
    ntPh_game: "spielt",
    ntPh_done: "fertig",
    ntV_excellent: "Ausgezeichnet",
    ntV_playable: "Spielbar",
    ntV_laggy: "Wird laggen",
    ntV_down: "Geht nicht",
    ntPick: "Matchmaking nimmt diesen",
    ntNoPick: "Von hier aus würde das Matchmaking keinen unserer Server nehmen – die Spiele liefen über Relic.",
    ntPickIs: "Das Matchmaking würde dein Spiel hierhin legen: {node}.",
    ntPing: "Ping",
    ntUpTo: "bis {n}",
    ntPauses: "Pausen",
    ntLoss: "Verlust",
    ntMs: "{n} ms",
    ntTurn: "Zug zurück in: Mittel {a} · 95% {p} · max. {m} ms",
    ntJitter: "Jitter {j} ms · vertauscht {r}%",
    ntResent: "Erneut gesendet {n} · Kopien {c} · Nachrichten an Spieler {b}/{s}",
    ntUdp: "UDP · Strom {g}/40",
    ntUdpNo: "UDP antwortet nicht",
    ntTcpOk: "TCP {ms} ms",
    ntTcpNone: "TCP verbindet nicht",
    ntViaTcp: "über TCP",
    ntCutAt: "Die Verbindung brach bei {s} s ab.",
    ntChart: "das Diagramm: die schlimmste Zugverzögerung jeder Sekunde (hell), der Ping (blass), rot eine Pause; die gestrichelte Linie sind 100 ms",
    ntW_no_answer: "der Server antwortet nicht",
    ntW_cut: "die Verbindung brach ab",
    ntW_no_flow: "kein Spielverkehr kam zurück",
    ntW_cancelled: "die Prüfung wurde gestoppt",
    ntW_tcp_only: "UDP kommt nicht durch, das Spiel würde TCP nehmen",
    ntW_high_ping: "sehr hoher Ping",
    ntW_ping: "Ping über 80 ms",
    ntW_spikes: "Ping-Spitzen",
    ntW_pauses: "Pausen (das Spiel friert für alle ein)",
    ntW_loss: "Pakete gehen verloren",
    ntW_jitter: "ungleichmäßige Verzögerung (Jitter)",
    ntW_lost_msgs: "Nachrichten an die anderen Spieler gingen verloren",
    ntHints: "Was das bedeutet",
    ntH_zero_ping: "{nodes} antwortet in 0 ms – da antwortet etwas auf diesem Rechner oder im Netz (VPN, Sperrumgehung, Virenschutz) anstelle des Servers. Das Matchmaking zählt so einen Server als nicht erreicht.",
    ntH_udp_blocked: "{nodes}: UDP kommt nicht durch – eine Firewall, ein VPN oder der Anbieter sperrt es; das Spiel würde auf TCP ausweichen.",
    ntH_reorder: "{nodes}: Pakete kommen in falscher Reihenfolge an – meist ein VPN oder eine ausgelastete Leitung.",
    ntH_stream_cut: "{nodes}: der Strom bricht nach einer Weile ab – etwas unterwegs kappt lange Spielströme.",
    ntH_all_down: "Keiner unserer Server antwortet. Vielleicht sperrt sie ein VPN oder eine Firewall.",
    ntExcl: "Für VPN / zapret / eine Firewall: diese Adressen am VPN vorbei durchlassen",
    ntExclCopy: "Kopieren",
    ntExclCopied: "Kopiert",
    ntExclPorts: "UDP- und TCP-Port {g} (das Spiel), TCP {l} (die Automatch-Lobby)",
    ntHist: "Letzte Prüfungen",
    ntHistNone: "Noch keine Prüfungen.",
    ntShow: "zeigen",
    ntNow: "gezeigt",
    ntShare: "An die Entwickler senden",
    ntShareNote: "Die Ergebnisse, das Prüfprotokoll und deine Launcher-Protokolle gehen an die Entwickler (wie „Protokolle senden“).",
    ntShared: "Gesendet, danke! Referenz: {id}",
    ntCancelled: "Gestoppt.",
  },
});

const NT = {
  runs: [],            // the stored reports, newest first
  cur: null,           // the report shown
  busy: false,         // a check runs
  own: false,          // this page's own `nettest_run` waits for its answer
  live: null,          // the last live payload
  mode: '1v1',
  vpn: false,
  exclNodes: [],       // relay addresses for the exemption list (from the history answer)
  lobbyPorts: [47443, 47445],
  port: 47100,
};
const NT_MODES = ['1v1', '2v2', '3v3'];
const NT_MODE_NAMES = { '1v1': '1×1', '2v2': '2×2', '3v3': '3×3' };
const NT_VERDICTS = ['excellent', 'playable', 'laggy', 'down'];
const NT_VERDICT_KEYS = { excellent: 'ntV_excellent', playable: 'ntV_playable', laggy: 'ntV_laggy', down: 'ntV_down' };
const NT_PHASES = ['wait', 'ping', 'burst', 'tcp', 'connect', 'game', 'done'];
// A report's lists and words are bounded before they are drawn: a hostile back-end answer cannot
// make the window build endless markup.
const NT_MAX_NODES = 16;
const NT_MAX_POINTS = 600;
const NT_MAX_WORDS = 16;

function ntOwn(obj, key) { return obj != null && Object.prototype.hasOwnProperty.call(obj, key); }
function ntObj(v) { return v && typeof v === 'object' && !Array.isArray(v) ? v : {}; }
function ntList(v, max) { return Array.isArray(v) ? v.slice(0, max) : []; }

// A number from a report, or null when missing or not finite.
function ntVal(v) {
  if (v == null || v === '' || typeof v === 'boolean') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}
function ntNum(v) { const n = ntVal(v); return n == null ? '—' : String(Math.round(n)); }

// Loss: one decimal below 10 (no trailing ".0"), whole numbers from 10 up.
function ntLossText(v) {
  const n = ntVal(v);
  if (n == null) return '—';
  if (n < 10) return String(Math.round(n * 10) / 10);
  return String(Math.round(n));
}

// The text of a word the back end sent ("ntW_" plus the word, say), or null when the page has
// none: the word is only ever a key of the page's own table, never text of its own.
function ntText(prefix, word, vars) {
  if (typeof word !== 'string') return null;
  const key = prefix + word;
  if (!ntOwn(T.en, key)) return null;
  return t(key, vars);
}

function ntVerdict(v) { return NT_VERDICTS.includes(v) ? v : 'down'; }
function ntVerdictText(v) { return t(NT_VERDICT_KEYS[ntVerdict(v)]); }
function ntRank(v) { const i = NT_VERDICTS.indexOf(v); return i < 0 ? NT_VERDICTS.length : i; }
function ntModeName(m) { return ntOwn(NT_MODE_NAMES, m) ? NT_MODE_NAMES[m] : String(m == null ? '' : m); }

// Two-digit day, month, hour and minute in the page language.
function ntTime(ts) {
  const n = ntVal(ts);
  if (n == null) return '—';
  const d = new Date(n * 1000);
  if (isNaN(d.getTime())) return '—';
  const opts = { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' };
  try { return d.toLocaleString(lang, opts); } catch (e) { return d.toLocaleString('en', opts); }
}

function ntSame(a, b) { return !!(a && b && a.ts === b.ts && a.mode === b.mode); }

// A relay's label: the place name the settings know, else its name, else its address.
function ntLabel(ip, name) {
  const node = { ip: String(ip == null ? '' : ip), name: typeof name === 'string' ? name : '' };
  return gnName(node);
}
function ntNodes(report) { return ntList(report && report.nodes, NT_MAX_NODES).filter((n) => n && typeof n === 'object'); }
function ntNodeOf(report, ip) { return ntNodes(report).find((n) => n.ip === ip) || null; }
function ntAvoided(ip) { return !!ask('nodeq', 'avoided', ip); }

// The run's verdict: its picked node's, else the best of its nodes, else down.
function ntRunVerdict(report) {
  const nodes = ntNodes(report);
  const pick = nodes.find((n) => n.pick === true);
  if (pick) return ntVerdict(pick.verdict);
  let best = 'down';
  for (const n of nodes) if (ntRank(n.verdict) < ntRank(best)) best = n.verdict;
  return best;
}

/* ==== header button ==== */

const NT_BARS = markup('<svg viewBox="0 0 18 18" width="18" height="18" aria-hidden="true"><rect x="1" y="12" width="3" height="5"/><rect x="5.5" y="9" width="3" height="8"/><rect x="10" y="5.5" width="3" height="11.5"/><rect x="14.5" y="1.5" width="3" height="15.5"/></svg>');

function ntHeader() {
  const btn = $('ntOpen');
  if (!btn) return;
  const last = NT.runs[0];
  let tip;
  if (NT.busy) tip = t('ntTitle') + '…';
  else if (last) tip = t('ntBtn') + ': ' + ntVerdictText(ntRunVerdict(last)) + ' · ' + t('ntBtnTip');
  else tip = t('ntBtnTip');
  btn.title = tip;
  btn.setAttribute('aria-label', tip);
  btn.className = 'hdr-net' + (NT.busy ? ' run' : last ? ' v-' + ntRunVerdict(last) : '');
}

/* ==== the window ==== */

function ntIsOpen() { return !!$('ntBox'); }

function ntOpen() {
  if (ntIsOpen()) return;
  const box = document.createElement('div');
  box.className = 'modal nt-modal';
  box.id = 'ntBox';
  box.innerHTML = html`<div class="nt-box" role="dialog" aria-modal="true" aria-labelledby="ntH"><button class="nt-x" id="ntClose" aria-label="×">×</button><h3 id="ntH"></h3><div id="ntBody"></div></div>`;
  box.addEventListener('click', ntClick);
  box.addEventListener('change', ntChange);
  document.body.appendChild(box);
  ntRender();
  invoke('nettest_history').then((h) => { ntTakeHistory(h); ntRender(); }, () => {});
}

function ntClose() {
  const box = $('ntBox');
  if (box) box.remove();
  ntHeader();
}

function ntTakeHistory(h) {
  const hist = ntObj(h);
  if (Array.isArray(hist.runs)) NT.runs = hist.runs.filter((r) => r && typeof r === 'object');
  if (hist.busy === true) NT.busy = true;
  if (Array.isArray(hist.nodes)) NT.exclNodes = hist.nodes.filter((a) => typeof a === 'string').slice(0, NT_MAX_NODES);
  if (Array.isArray(hist.lobby_ports)) NT.lobbyPorts = hist.lobby_ports.map(ntVal).filter((p) => p != null).slice(0, 8);
  if (!NT.cur && NT.runs.length) NT.cur = NT.runs[0];
  ntHeader();
}

function ntRender() {
  ntHeader();
  if (!ntIsOpen()) return;
  $('ntH').textContent = t('ntTitle');
  const game = !!(S && S.game_running);
  const dis = NT.busy ? ' disabled' : '';
  const seg = (name, value, on, label) => html`<label class="nt-seg-b${on ? ' on' : ''}"><input type="radio" name="${name}" value="${value}"${on ? markup(' checked') : ''}${markup(dis)}><span>${label}</span></label>`;
  const controls = html`<div class="nt-ctl">
    <span class="nt-lbl">${t('ntMode')}</span><span class="nt-seg" role="radiogroup">${NT_MODES.map((m) => seg('ntModeR', m, NT.mode === m, ntModeName(m)))}</span>
    <span class="nt-lbl">${t('ntVpn')}</span><span class="nt-seg" role="radiogroup">${seg('ntVpnR', '0', !NT.vpn, t('ntVpnOff'))}${seg('ntVpnR', '1', NT.vpn, t('ntVpnOn'))}</span>
    ${NT.busy ? html`<button class="btn small" id="ntStop">${t('ntStop')}</button>`
    : html`<button class="btn small gold" id="ntGo"${game ? markup(' disabled') : ''}>${t('ntStart')}</button>`}
  </div>
  <div class="note nt-note${game ? ' warn' : ''}">${t(game ? 'ntGame' : 'ntVpnTip')}</div>`;
  let main = '';
  if (NT.busy) main = ntLiveHtml();
  else if (NT.cur) main = ntResultHtml(NT.cur);
  $('ntBody').innerHTML = html`<div class="note nt-intro">${t('ntIntro')}</div>${controls}${main}${ntHistHtml()}`;
}

/* ==== live view ==== */

function ntLiveHtml() {
  const live = ntObj(NT.live);
  const len = ntVal(live.secs) && ntVal(live.secs) > 0 ? ntVal(live.secs) : 60;
  const nodes = ntList(live.nodes, NT_MAX_NODES).filter((n) => n && typeof n === 'object');
  let elapsed = 0;
  let playing = false;
  // A node that answered neither over UDP nor over TCP is down from that moment, whatever its phase.
  const dead = (n) => n.transport === 'none';
  for (const n of nodes) {
    if ((n.phase !== 'game' && n.phase !== 'done') || dead(n)) continue;
    playing = true;
    const s = ntVal(n.secs);
    if (s != null && s > elapsed) elapsed = s;
  }
  const pct = Math.max(0, Math.min(100, elapsed / len * 100));
  const rows = nodes.map((n) => {
    if (dead(n)) {
      return html`<div class="nt-live-r ph-down"><span class="nt-nm"><i class="nt-run-dot"></i>${ntLabel(n.ip, n.name)}</span><span class="bad">${t('ntV_down')}</span><span></span><span></span></div>`;
    }
    const phase = ntText('ntPh_', n.phase) ?? String(n.phase == null ? '' : n.phase).slice(0, 40);
    const tcp = n.transport === 'tcp' ? ' · TCP' : '';
    const rtt = ntVal(n.rtt);
    const pauses = ntVal(n.pauses) ?? 0;
    const counts = n.phase === 'game' || n.phase === 'done';
    return html`<div class="nt-live-r ph-${NT_PHASES.includes(n.phase) ? n.phase : 'other'}"><span class="nt-nm"><i class="nt-run-dot"></i>${ntLabel(n.ip, n.name)}</span><span>${phase}${tcp}</span><span>${rtt != null ? t('ntPing') + ' ' + t('ntMs', { n: Math.round(rtt) }) : ''}</span><span${counts && pauses > 0 ? markup(' class="bad"') : ''}>${counts ? t('ntPauses') + ' ' + Math.round(pauses) : ''}</span></div>`;
  });
  return html`<div class="nt-live"><div class="bar nt-bar"><div class="fill" style="width:${pct.toFixed(1)}%"></div></div>
    <div class="nt-live-h">${playing ? t('ntRunning', { s: Math.round(elapsed), n: Math.round(len) }) : t('ntPrep')}</div>${rows}</div>`;
}

/* ==== result ==== */

function ntPickOf(report) {
  const nodes = ntNodes(report);
  const marked = nodes.find((n) => n.pick === true) || null;
  if (marked && ntAvoided(marked.ip)) return ask('nodeq', 'pickTest', nodes) || marked;
  return marked;
}

function ntResultHtml(report) {
  const nodes = ntNodes(report);
  const pick = ntPickOf(report);
  const good = pick && (pick.verdict === 'excellent' || pick.verdict === 'playable');
  const head = pick ? t('ntPickIs', { node: ntLabel(pick.ip, pick.name) }) : t('ntNoPick');
  const sum = html`<div class="nt-sum ${pick ? (good ? 'ok' : 'warn') : 'bad'}">${head} · ${ntModeName(report.mode)} · ${t(report.vpn ? 'ntVpnRunOn' : 'ntVpnRunOff')} · ${ntTime(report.ts)}</div>`;
  const relic = report.relic && typeof report.relic === 'object' ? html`<div class="nt-grid">${ntRelicHtml(report.relic)}</div>` : '';
  const cards = html`<div class="nt-grid">${nodes.map((n) => ntNodeHtml(n, n === pick))}</div><div class="note nt-legend">${t('ntChart')}</div>${relic}`;
  const hints = ntList(report.hints, NT_MAX_WORDS).map((h) => {
    const hint = ntObj(h);
    const names = ntList(hint.nodes, NT_MAX_NODES).map((ip) => { const n = ntNodeOf(report, ip); return ntLabel(ip, n && n.name); }).join(', ');
    return ntText('ntH_', hint.code, { nodes: names });
  }).filter((s) => s != null);
  const hintBlock = hints.length ? html`<div class="nt-hints"><div class="nt-h2">${t('ntHints')}</div>${hints.map((s) => html`<div class="nt-hint">${s}</div>`)}</div>` : '';
  const addrs = nodes.length ? nodes.map((n) => String(n.ip == null ? '' : n.ip)) : NT.exclNodes;
  const port = ntVal(report.port) ?? NT.port;
  const excl = html`<details class="nt-excl"${hints.length ? markup(' open') : ''}><summary>${t('ntExcl')}</summary>
    <div class="nt-excl-row"><code id="ntExclList">${addrs.join(', ')}</code><button class="btn small" id="ntCopy">${t('ntExclCopy')}</button></div>
    <div class="note">${t('ntExclPorts', { g: Math.round(port), l: NT.lobbyPorts.join(', ') })}</div></details>`;
  const share = html`<div class="nt-share"><button class="btn gold" id="ntShare">${t('ntShare')}</button><span class="note">${t('ntShareNote')}</span></div>`;
  return html`<div class="nt-result">${sum}${cards}${hintBlock}${excl}${share}</div>`;
}

// The reason words of a node or the publisher part, as texts; words without a text are left out.
function ntWhy(why) {
  return ntList(why, NT_MAX_WORDS).map((w) => ntText('ntW_', w)).filter((s) => s != null).join('; ');
}

function ntNodeHtml(node, pick) {
  const v = ntVerdict(node.verdict);
  const rtt = ntObj(node.rtt);
  const ticks = ntObj(node.ticks);
  const du = ntObj(node.du);
  const parts = [];
  const head = html`<div class="nt-ch"><b>${ntLabel(node.ip, node.name)}</b><span class="nt-ip">${node.ip == null ? '' : String(node.ip)}</span>${pick ? html`<span class="chip up">${t('ntPick')}</span>` : ''}<span class="nt-v">${ntVerdictText(v)}</span></div>`;
  const transport = node.transport === 'udp' || node.transport === 'tcp' ? node.transport : 'none';
  if (transport !== 'none' && (ntVal(rtt.n) ?? 0) > 0) {
    const ping = ntVal(rtt.p50) ?? ntVal(rtt.avg);
    const stall = ntVal(node.stall_ms);
    const sub1 = stall != null
      ? html`<span class="bad">${t('ntStuck', { s: Math.max(1, Math.round(stall / 1000)) })}</span>`
      : t('ntUpTo', { n: ntNum(rtt.p95) });
    const pauses = (ntVal(ticks.pauses) ?? 0) + (ntVal(ntObj(node.server).gaps) ?? 0);
    const maxGap = ntVal(ticks.max_gap_ms);
    const up = ntVal(du.up_loss_pct);
    const down = ntVal(du.down_loss_pct);
    const loss = up == null && down == null ? null : Math.max(up ?? 0, down ?? 0);
    parts.push(html`<div class="nt-big">
      <div><b>${ntNum(ping)}<small>${' ' + t('ntMs', { n: '' }).trim()}</small></b><span>${t('ntPing')} · ${sub1}</span></div>
      <div><b${pauses > 0 ? markup(' class="bad"') : ''}>${Math.round(pauses)}</b><span>${t('ntPauses')}${maxGap != null && maxGap > 250 ? ' · ' + t('ntUpTo', { n: Math.round(maxGap) }) : ''}</span></div>
      <div><b${loss != null && loss > 1 ? markup(' class="bad"') : ''}>${ntLossText(loss)}%</b><span>${t('ntLoss')}</span></div>
    </div>`);
    parts.push(ntChart(node.tl));
    const turn = ntObj(node.turn);
    const proxy = ntObj(node.proxy);
    parts.push(html`<div class="nt-det">${t('ntTurn', { a: ntNum(turn.avg), p: ntNum(turn.p95), m: ntNum(turn.max) })}</div>`);
    parts.push(html`<div class="nt-det">${t('ntJitter', { j: ntNum(ticks.jitter_ms), r: ntLossText(ntVal(du.reorder_pct) ?? 0) })}</div>`);
    const z = (x) => String(Math.round(ntVal(x) ?? 0));
    parts.push(html`<div class="nt-det">${t('ntResent', { n: z(du.resent), c: z(du.copies), b: z(proxy.back), s: z(proxy.parts) })}</div>`);
  }
  const ping = ntObj(node.ping);
  const tcp = ntObj(node.tcp);
  const dim = [];
  if (transport === 'tcp') dim.push(t('ntViaTcp'));
  dim.push((ntVal(ping.n) ?? 0) > 0 ? t('ntUdp', { g: ntNum(ntObj(node.burst).got) }) : t('ntUdpNo'));
  const connect = ntVal(tcp.connect_ms);
  dim.push(connect != null ? t('ntTcpOk', { ms: Math.round(connect) }) : t('ntTcpNone'));
  parts.push(html`<div class="note nt-dim">${dim.join(' · ')}</div>`);
  const cut = ntObj(node.cut);
  if (node.cut && typeof node.cut === 'object') parts.push(html`<div class="nt-det bad">${t('ntCutAt', { s: ntNum(cut.at) })}</div>`);
  if (v !== 'excellent') {
    const why = ntWhy(node.why);
    if (why) parts.push(html`<div class="nt-why">${why}</div>`);
  }
  parts.push(ask('nodeq', 'mark', node.ip) ?? '');
  return html`<div class="nt-card v-${v}">${head}${parts}</div>`;
}

// The per-second chart: worst turn delay (bright), ping (dim), pauses in red, 100 ms dashed.
function ntChart(points) {
  const pts = ntList(points, NT_MAX_POINTS).filter(Array.isArray);
  if (!pts.length) return '';
  const W = 300;
  const H = 56;
  const slots = Math.max(pts.length, 10);
  let top = 150;
  for (const p of pts) for (const v of [ntVal(p[1]), ntVal(p[2])]) if (v != null && v > top) top = v;
  const x = (i) => ((i + 0.5) / slots * W).toFixed(1);
  const y = (v) => (H - 2 - Math.min(Math.max(v, 0), top) / top * (H - 16)).toFixed(1);
  const line = (idx) => pts.map((p, i) => { const v = ntVal(p[idx]); return v == null ? null : x(i) + ',' + y(v); }).filter(Boolean).join(' ');
  const pauses = pts.map((p, i) => (p[3] ? '<rect class="nt-c-pause" x="' + (Number(x(i)) - 1.5).toFixed(1) + '" y="0" width="3" height="' + H + '"/>' : '')).join('');
  const label = esc(t('ntMs', { n: Math.round(top) }));
  const svg = '<svg class="nt-chart" viewBox="0 0 ' + W + ' ' + H + '" preserveAspectRatio="none" role="img" aria-label="' + esc(t('ntChart')) + '">'
    + pauses
    + '<line class="nt-c-100" x1="0" x2="' + W + '" y1="' + y(100) + '" y2="' + y(100) + '"/>'
    + '<polyline class="nt-c-ping" points="' + line(2) + '"/>'
    + '<polyline class="nt-c-turn" points="' + line(1) + '"/>'
    + '</svg><span class="nt-c-top">' + label + '</span>';
  // Every value above is a number the page computed or an escaped text.
  return markup('<div class="nt-chart-w">' + svg + '</div>');
}

function ntRelicHtml(relic) {
  const v = ntVerdict(relic.verdict);
  const ms = ntVal(relic.ms);
  const relays = ntList(relic.relays, NT_MAX_NODES).map(ntObj);
  const list = relays.map((r) => String(r.addr == null ? '' : r.addr).slice(0, 64) + ' ' + (ntVal(r.best) != null ? t('ntMs', { n: Math.round(ntVal(r.best)) }) : '—')).join(' · ');
  const api = ntObj(relic.api);
  const got = ntVal(api.got) ?? 0;
  const apiLine = got > 0
    ? t('ntRelicApi', { g: Math.round(got), n: ntVal(api.n) ?? 5, kb: ntNum(api.kb), s: ntVal(api.secs) == null ? '—' : String(Math.round(ntVal(api.secs) * 10) / 10) })
    : t('ntRelicApiNone');
  const why = v !== 'excellent' ? ntWhy(relic.why) : '';
  return html`<div class="nt-card nt-relic v-${v}"><div class="nt-ch"><b>${t('ntRelic')}</b>${ms != null ? html`<span class="nt-ip">${t('ntPing')} ${t('ntMs', { n: Math.round(ms) })}</span>` : ''}<span class="nt-v">${ntVerdictText(v)}</span></div>
    <div class="nt-det">${t('ntRelicRelays', { o: ntNum(relic.open), n: relays.length })}${list ? ': ' + list : ''}</div>
    <div class="nt-det">${apiLine}</div>${why ? html`<div class="nt-why">${why}</div>` : ''}<div class="note nt-dim">${t('ntRelicNote')}</div></div>`;
}

/* ==== history ==== */

function ntHistHtml() {
  const runs = NT.runs;
  if (!runs.length) return html`<div class="nt-hist"><div class="nt-h2">${t('ntHist')}</div><div class="note">${t('ntHistNone')}</div></div>`;
  const cols = [];
  const names = {};
  for (const r of runs) for (const n of ntNodes(r)) {
    const ip = String(n.ip == null ? '' : n.ip);
    if (!ntOwn(names, ip)) { cols.push(ip); names[ip] = n.name; }
  }
  const relic = runs.some((r) => r.relic && typeof r.relic === 'object');
  const cell = (node, pick) => {
    if (!node) return html`<td>—</td>`;
    const v = ntVerdict(node.verdict);
    const rtt = ntObj(node.rtt);
    const ping = ntVal(rtt.p50) ?? ntVal(rtt.avg);
    return html`<td><i class="nt-dot v-${v}" title="${ntVerdictText(v)}"></i>${ping != null ? String(Math.round(ping)) : '—'}${pick ? ' ★' : ''}</td>`;
  };
  const rows = runs.map((r, i) => {
    const shown = !NT.busy && ntSame(r, NT.cur);
    const pick = ntPickOf(r);
    const nodeCells = cols.map((ip) => { const n = ntNodeOf(r, ip); return cell(n, !!n && n === pick); });
    const rel = ntObj(r.relic);
    const relicCell = relic ? (r.relic && typeof r.relic === 'object' ? cell({ verdict: rel.verdict, rtt: { p50: rel.ms } }, false) : html`<td>—</td>`) : '';
    const last = shown ? html`<td class="nt-now">${t('ntNow')}</td>` : html`<td><button class="nt-link" data-nt-show="${i}">${t('ntShow')}</button></td>`;
    return html`<tr class="${shown ? 'on' : ''}"><td>${ntTime(r.ts)}</td><td>${ntModeName(r.mode)} <b class="${r.vpn ? 'nt-vpn-on' : ''}">${t(r.vpn ? 'ntVpnRunOn' : 'ntVpnRunOff')}</b></td>${nodeCells}${relicCell}${last}</tr>`;
  });
  return html`<div class="nt-hist"><div class="nt-h2">${t('ntHist')}</div><div class="nt-tw"><table class="nt-tab"><thead><tr><th></th><th></th>${cols.map((ip) => html`<th>${ntLabel(ip, names[ip])}</th>`)}${relic ? html`<th>${t('ntRelic')}</th>` : ''}<th></th></tr></thead><tbody>${rows}</tbody></table></div></div>`;
}

/* ==== actions ==== */

async function ntRun() {
  if (NT.busy) return;
  NT.busy = true;
  NT.own = true;
  NT.live = null;
  ntRender();
  try {
    const r = await invoke('nettest_run', { mode: NT.mode, vpn: NT.vpn });
    const rep = ntObj(r);
    if (rep.skipped === 'game') toast(t('ntGame'), true);
    else if (rep.skipped != null) toast(t('ntBusy'), true);
    else if (rep.cancelled === true) toast(t('ntCancelled'));
    else if (r && typeof r === 'object' && !Array.isArray(r)) {
      NT.runs = [rep].concat(NT.runs).slice(0, 4);
      NT.cur = rep;
      if (rep.nq_marks !== undefined) ask('nodeq', 'take', rep.nq_marks);
    }
  } catch (e) { failToast(e); }
  NT.busy = false;
  NT.own = false;
  NT.live = null;
  ntRender();
}

function ntStop() { invoke('nettest_cancel').catch(() => {}); }

async function ntShare(btn) {
  btn.disabled = true;
  btn.textContent = t('sending');
  const typed = $('diagName') ? $('diagName').value.trim() : '';
  const me = CH.me;
  const who = typed || (me && me.signed_in && typeof me.name === 'string' ? me.name : '');
  try {
    const id = await invoke('send_logs', { who, what: 'nettest' });
    toast(t('ntShared', { id: typeof id === 'string' || typeof id === 'number' ? id : '' }));
  } catch (e) { failToast(e); }
  btn.disabled = false;
  btn.textContent = t('ntShare');
}

function ntCopy(btn) {
  const list = $('ntExclList');
  if (!list) return;
  const selectText = () => {
    const range = document.createRange();
    range.selectNodeContents(list);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  };
  try {
    navigator.clipboard.writeText(list.textContent).then(() => { btn.textContent = t('ntExclCopied'); }, selectText);
  } catch (e) { selectText(); }
}

function ntClick(e) {
  const box = $('ntBox');
  if (e.target === box) { if (!NT.busy) ntClose(); return; }
  const el = e.target.closest('button');
  if (!el) return;
  if (el.id === 'ntClose') ntClose();
  else if (el.id === 'ntGo') { if (!(S && S.game_running)) ntRun(); }
  else if (el.id === 'ntStop') ntStop();
  else if (el.id === 'ntShare') ntShare(el);
  else if (el.id === 'ntCopy') ntCopy(el);
  else if (el.dataset.ntShow != null) {
    const run = NT.runs[Number(el.dataset.ntShow)];
    if (run) { NT.cur = run; ntRender(); }
  }
}

function ntChange(e) {
  const el = e.target;
  if (NT.busy || !el || el.type !== 'radio') return;
  if (el.name === 'ntModeR' && NT_MODES.includes(el.value)) { NT.mode = el.value; PageLocalStorage.set('ntMode', el.value); }
  else if (el.name === 'ntVpnR') { NT.vpn = el.value === '1'; PageLocalStorage.set('ntVpn', NT.vpn ? '1' : '0'); }
  ntRender();
}

function ntLive(payload) {
  const p = ntObj(payload);
  // The last event of a check says it is over. This page's own run ends with its answer; a check
  // this page did not start (it was reloaded meanwhile, or another window started it) ends
  // here: Start comes back and the new run is read from the history.
  if (p.done === true) {
    if (NT.own) return;
    NT.busy = false;
    NT.live = null;
    invoke('nettest_history').then((h) => { NT.cur = null; ntTakeHistory(h); if (ntIsOpen()) ntRender(); }, () => {});
    if (ntIsOpen()) ntRender(); else ntHeader();
    return;
  }
  NT.live = payload;
  NT.busy = true;
  if (ntIsOpen()) ntRender(); else ntHeader();
}

function ntStart() {
  const mode = PageLocalStorage.get('ntMode');
  NT.mode = NT_MODES.includes(mode) ? mode : '1v1';
  NT.vpn = PageLocalStorage.get('ntVpn') === '1';
  const nav = document.querySelector('header nav');
  if (nav && !$('ntOpen')) {
    const btn = document.createElement('button');
    btn.id = 'ntOpen';
    btn.className = 'hdr-net';
    btn.innerHTML = NT_BARS;
    btn.addEventListener('click', ntOpen);
    nav.appendChild(btn);
  }
  // Escape closes the window, also while a check runs (the check goes on).
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape' && ntIsOpen()) ntClose(); });
  invoke('nettest_history').then(ntTakeHistory, () => ntHeader());
  ntHeader();
}

registerView('nettest', {
  start: ntStart,
  // After every full redraw: the open window follows unless a check runs, else only the button.
  render() { if (NT.busy) ntHeader(); else ntRender(); },
  time: ntTime,
  open: ntOpen,
  run: ntRun,
  // The relay marks changed: the open window shows them unless a check runs.
  marksTaken() { if (!NT.busy && ntIsOpen()) ntRender(); },
  events: { nettest: ntLive },
});
